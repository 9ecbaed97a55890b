// quorvel-cli: one search run for the NUMBER on the command line, its list
// or its decompositions' parts on standard output, its progress on a
// terminal's standard error, Ctrl-C and SIGTERM as the stop button; or the
// sequence mode.
#include "CommandLine.h"
#include "ConsoleWindow.h"
#include "Help.h"
#include "SequenceMode.h"
#include "StopSignals.h"

#include "quorvel/Error.h"
#include "quorvel/Version.h"
#include "quorvel/search/SearchRun.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using namespace quorvel;
using namespace quorvel::cli;

// The separator follows the user's locale like any program's numbers do.
// The engine writes its number texts without the C library's locale and
// inserts this separator itself; LC_NUMERIC goes back to "C" so that no
// number text picks up the locale in any other way.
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

// Standard output that cannot take the text (a full disk, /dev/full) is a
// failure like any other: its message, and false for the exit status 1.
bool FlushedOrReported(const char* What) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
    return true;
  WriteError(std::string("quorvel-cli: cannot write the ") + What + ": " + std::strerror(errno));
  return false;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> Arguments(argv + 1, argv + argc);
  // The sequence mode has files and a stop of its own.
  if (ModeOf(Arguments) == Mode::Sequence)
    return RunSequenceCommand(Arguments, {.Help = HelpText, .Usage = UsageHint});
  SearchOptions Options;
  try {
    Options = ParseSearchOptions(Arguments);
  } catch (const UsageError& Failure) {
    WriteError(std::string("quorvel-cli: ") + Failure.what());
    std::fputs(UsageHint, stderr);
    return 2;
  }
  if (Options.ShowHelp) {
    std::fputs(HelpText, stdout);
    return FlushedOrReported("help") ? 0 : 1;
  }
  if (Options.ShowVersion) {
    std::printf("quorvel-cli %s\n", Version);
    return FlushedOrReported("version") ? 0 : 1;
  }

  RunSettings Settings;
  Settings.DecimalSeparator = TakeLocaleDecimalSeparator();
  Settings.FoundLimit = Options.Limit;
  Settings.Asked = Options.Asked;
  Settings.Threads = JobsToUse(Mode::Search, Options.Jobs);
  if (Options.Exhaustive) {
    Settings.Search = RunSettings::Method::Exhaustive;
    Settings.PassInterval = std::chrono::milliseconds(0);
  }
  InstallSearchStopHandler();

  const bool Parts = Options.Output == SearchOptions::Format::Parts;
  // A log or a pipe gets no progress, as in the sequence mode: the redrawn
  // line is for a person watching, and in a log it would only grow with
  // the length of the run.
  ConsoleWindow Window({.Input = *Options.Number,
                        .StrictOnly = !Options.ListAll,
                        .Progress = isatty(STDERR_FILENO) == 1 ? stderr : nullptr,
                        .StopRequest = SearchStopRequest(),
                        .PartsOut = Parts ? stdout : nullptr});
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

  if (Window.PartsWriteError() != 0) {
    errno = Window.PartsWriteError();
    WriteError(std::string("quorvel-cli: cannot write the result: ") + std::strerror(errno));
    return 1;
  }
  if (!Parts)
    Window.WriteList(stdout);
  return FlushedOrReported("result") ? 0 : 1;
}
