// quorvel-cli: one search run for the NUMBER on the command line, its list on
// standard output, its progress on standard error, Ctrl-C as the stop button.
#include "CliOptions.h"
#include "ConsoleWindow.h"
#include "SequenceMode.h"
#include "SequenceOptions.h"

#include "quorvel/Error.h"
#include "quorvel/SearchRun.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

using namespace quorvel;
using namespace quorvel::cli;

volatile std::sig_atomic_t StopRequested = 0;

void RequestStop(int) {
  StopRequested = 1;
}

// The first Ctrl-C asks the run to stop at its next progress step. The
// handler removes itself (SA_RESETHAND), so a second Ctrl-C ends a program
// that seems stuck the usual way. A shell that starts us with interrupts
// ignored (a background job) keeps it that way.
void InstallStopHandler() {
  struct sigaction Current {};
  if (sigaction(SIGINT, nullptr, &Current) == 0 && Current.sa_handler == SIG_IGN)
    return;
  struct sigaction Action {};
  Action.sa_handler = RequestStop;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  sigaction(SIGINT, &Action, nullptr);
}

// The separator follows the user's locale like any program's numbers do.
// Everything else stays in the C locale: the engine builds its number texts
// with the C library and inserts the separator itself, so a locale's
// separator inside its snprintf would garble them.
std::string TakeLocaleDecimalSeparator() {
  std::setlocale(LC_ALL, "");
  const char* Point = std::localeconv()->decimal_point;
  std::string Separator = (Point != nullptr && *Point != '\0') ? Point : ".";
  std::setlocale(LC_NUMERIC, "C");
  return Separator;
}

void WriteError(const std::string& Message) {
  std::fputs(Message.c_str(), stderr);
  std::fputc('\n', stderr);
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> Arguments(argv + 1, argv + argc);
  // The sequence mode has options, files and a stop of its own.
  if (IsSequenceCommand(Arguments))
    return RunSequenceCommand(Arguments);
  CliOptions Options;
  try {
    Options = ParseOptions(Arguments);
  } catch (const UsageError& Failure) {
    WriteError(std::string("quorvel-cli: ") + Failure.what());
    std::fputs(UsageHint, stderr);
    return 2;
  }
  if (Options.ShowHelp) {
    std::fputs(HelpText, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  RunSettings Settings;
  Settings.DecimalSeparator = TakeLocaleDecimalSeparator();
  InstallStopHandler();

  ConsoleWindow Window(*Options.Number, !Options.ListAll, stderr, isatty(STDERR_FILENO) == 1,
                       &StopRequested);
  try {
    PerformRun(Window, Settings);
  } catch (const std::exception& Failure) {
    // The error box's text, on the terminal: the message and the full stop.
    Window.EndProgressLine();
    WriteError(WithFullStop(Failure.what()));
    return 1;
  }
  Window.SetStopped(true);
  Window.EndProgressLine();

  for (const std::string& Line : Window.Lines()) {
    std::fputs(Line.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    WriteError(std::string("quorvel-cli: cannot write the result: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}
