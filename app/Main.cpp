// Start-up of the desktop program: the application object, the one window
// Form1, and the event loop, which ends when that window has been closed.
#include "TForm1.h"

#include "quorvel/Version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
  // Looked for before the application object exists, which would need a
  // display: "quorvel --version" answers on a text console too, and opens
  // no window.
  for (int Index = 1; Index < argc; ++Index)
    if (std::strcmp(argv[Index], "--version") == 0) {
      std::printf("quorvel %s\n", quorvel::Version);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  // Qt takes its own start-up options (-qwindowgeometry, -platform, ...)
  // out of the arguments; the program has none of its own but --version.
  QApplication Application(argc, argv);
  quorvel::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
