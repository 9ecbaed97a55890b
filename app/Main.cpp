// Start-up of the desktop program: the application object, the one window
// Form1, and the event loop, which ends when that window has been closed.
#include "TForm1.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  // Qt takes its own start-up options (-qwindowgeometry, -platform, ...)
  // out of the arguments; the program has none of its own.
  QApplication Application(argc, argv);
  quorvel::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
