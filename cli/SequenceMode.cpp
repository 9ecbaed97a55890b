// The sequence mode's commands: the help, and a counting run that ties the
// options, the output, the counter, the stop and the progress bar together.
#include "SequenceMode.h"

#include "BFileLines.h"
#include "BFileWriter.h"
#include "CommandLine.h"
#include "ProgressBar.h"
#include "StopSignals.h"

#include "quorvel/Error.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace quorvel::cli {

namespace {

// The default budget of a count: three quarters of the memory the kernel
// says is available without swapping, or of this process's address-space
// or data limit where that is lower; 0 (no bound) when neither is known.
std::uint64_t DefaultMemoryBudget() {
  std::uint64_t Available = 0;
  if (std::FILE* Info = std::fopen("/proc/meminfo", "re")) {
    char Line[256];
    unsigned long long KiB = 0;
    while (std::fgets(Line, sizeof Line, Info) != nullptr)
      if (std::sscanf(Line, "MemAvailable: %llu kB", &KiB) == 1) {
        Available = static_cast<std::uint64_t>(KiB) * 1024;
        break;
      }
    std::fclose(Info);
  }
  for (const int Resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit Limit {};
    if (getrlimit(Resource, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY &&
        (Available == 0 || Limit.rlim_cur < Available))
      Available = static_cast<std::uint64_t>(Limit.rlim_cur);
  }
  return Available / 4 * 3;
}

void WriteError(std::string_view Program, const std::string& Message) {
  std::string Line(Program);
  Line += ": " + Message + "\n";
  std::fputs(Line.c_str(), stderr);
}

} // namespace

int CountRange(const SequenceOptions& Options, const SequenceCounter& Count) {
  InstallSequenceStopHandlers();
  const std::atomic<bool>& Stop = SequenceStopRequest();
  const auto Stopped = [] { return 128 + SequenceStopSignal(); };
  BFileWriter Output(Options.Output, Stop);
  const std::optional<std::int32_t> Start =
      Output.Open(FileKind{Options.Strict, Options.Asked}, Options.From, Options.To);
  if (!Start)
    return Stopped();

  std::optional<ProgressDisplay> Display;
  if (isatty(STDERR_FILENO) == 1)
    Display.emplace(ShortName(FileKind{Options.Strict, Options.Asked}) + " " +
                        std::to_string(Options.From) + "-" + std::to_string(Options.To),
                    *Start - Options.From, Options.To - Options.From + 1);

  std::int32_t Written = *Start - 1;
  std::optional<std::string> WriteFailure;
  if (*Start <= Options.To) {
    SequenceRequest Request;
    Request.From = *Start;
    Request.To = Options.To;
    Request.Strict = Options.Strict;
    Request.Asked = Options.Asked;
    Request.Jobs = JobsToUse(Mode::Sequence, Options.Jobs);
    Request.MemoryBudget = Options.Memory.value_or(DefaultMemoryBudget());
    // An exception must not unwind through the engine while its workers
    // run, so a failed write stops the count the way a signal does.
    const auto OnTerm = [&](std::int32_t N, TermCount Term) {
      if (WriteFailure || Stop.load())
        return;
      try {
        if (Display && Output.ToTerminal())
          Display->Hide();
        if (!Output.WriteTerm(N, Term))
          return;
        Written = N;
        if (Display)
          Display->TermDone();
      } catch (const std::exception& Failure) {
        WriteFailure = Failure.what();
        RequestSequenceStop();
      }
    };
    const auto OnProgress = [&](const SequenceProgress& Progress) {
      if (Display)
        Display->Update(Progress.TermsDone, Progress.WorkDone);
    };
    try {
      Count(Request, OnTerm, Stop, OnProgress);
    } catch (...) {
      if (Display)
        Display->Finish(false);
      throw;
    }
  }
  const bool Complete = Written == Options.To;
  if (Display)
    Display->Finish(Complete);
  if (WriteFailure)
    throw Error(*WriteFailure);
  if (!Complete && SequenceStopSignal() != 0)
    return Stopped();
  if (!Complete)
    throw Error("the count ended before n = " + std::to_string(Written + 1));
  return 0;
}

int RunSequenceCommand(std::span<const std::string_view> Arguments,
                       const SequenceFrontEnd& FrontEnd) {
  SequenceOptions Options;
  try {
    Options = ParseSequenceOptions(Arguments, MaxSequenceN);
  } catch (const UsageError& Failure) {
    WriteError(FrontEnd.Program, Failure.what());
    std::fputs(FrontEnd.Usage, stderr);
    return 2;
  }
  if (Options.ShowHelp) {
    std::fputs(FrontEnd.Help, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (FrontEnd.StandardOutputRefused != nullptr && !Options.Output) {
    WriteError(FrontEnd.Program, FrontEnd.StandardOutputRefused);
    std::fputs(FrontEnd.Usage, stderr);
    return 2;
  }
  try {
    return CountRange(Options, FrontEnd.Count);
  } catch (const std::exception& Failure) {
    WriteError(FrontEnd.Program, Failure.what());
    return 1;
  }
}

} // namespace quorvel::cli
