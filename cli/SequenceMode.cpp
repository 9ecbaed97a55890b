// The sequence mode's run: options, the output file and its resumption, the
// engine's counting with Ctrl-C and SIGTERM as the stop, the progress bar,
// and the merge of shard files.
#include "SequenceMode.h"

#include "BFile.h"
#include "CliOptions.h"
#include "ProgressBar.h"
#include "SequenceOptions.h"

#include "quorvel/Error.h"
#include "quorvel/SequenceCount.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvel::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Set from the signal handler, so it must be lock-free.
std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
volatile std::sig_atomic_t StopSignal = 0;

void RequestStop(int Signal) {
  StopSignal = Signal;
  StopRequested.store(true);
}

// Ctrl-C and the SIGTERM a scheduler sends at its time limit both stop the
// count at once. Each handler removes itself (SA_RESETHAND), so a second
// Ctrl-C ends a program that seems stuck the usual way. A signal the shell
// started us with ignored (a background job's Ctrl-C) stays ignored.
void InstallStopHandlers() {
  for (const int Signal : {SIGINT, SIGTERM}) {
    struct sigaction Current {};
    if (sigaction(Signal, nullptr, &Current) == 0 && Current.sa_handler == SIG_IGN)
      continue;
    struct sigaction Action {};
    Action.sa_handler = RequestStop;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
    sigaction(Signal, &Action, nullptr);
  }
}

// The cores this process may run on (taskset, a scheduler's cgroup), which
// can be fewer than the machine has.
std::int32_t AvailableCores() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (sched_getaffinity(0, sizeof Set, &Set) == 0 && CPU_COUNT(&Set) > 0)
    return CPU_COUNT(&Set);
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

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

std::string SystemMessage(const std::string& What, const std::string& Name) {
  return "cannot " + What + " " + Quote(Name) + ": " + std::strerror(errno);
}

void WriteError(const std::string& Message) {
  std::fputs(("quorvel-cli: " + Message + "\n").c_str(), stderr);
}

std::string ReadAll(int Fd, const std::string& Name) {
  std::string Text;
  char Buffer[65536];
  for (;;) {
    const ssize_t Count = read(Fd, Buffer, sizeof Buffer);
    if (Count < 0 && errno == EINTR)
      continue;
    if (Count < 0)
      throw Error(SystemMessage("read", Name));
    if (Count == 0)
      return Text;
    Text.append(Buffer, static_cast<std::size_t>(Count));
  }
}

// One write for the whole text: a process killed between two lines leaves
// whole lines only. The data reaches the disk before the next line starts,
// so that a crash of the machine cannot leave more than the last line torn.
void WriteWhole(int Fd, const std::string& Text, const std::string& Name) {
  std::size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t Count = write(Fd, Text.data() + Done, Text.size() - Done);
    if (Count < 0 && errno == EINTR)
      continue;
    if (Count < 0)
      throw Error(SystemMessage("write to", Name));
    Done += static_cast<std::size_t>(Count);
  }
  if (fdatasync(Fd) != 0 && errno != EINVAL)
    throw Error(SystemMessage("write to", Name));
}

// Where the lines go: standard output, flushed line by line so that a pipe
// sees each term as it is known, or the output file.
class LineSink {
public:
  explicit LineSink(std::optional<std::string> Path) : FileName(std::move(Path)) {}
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;
  ~LineSink() {
    if (Fd >= 0)
      close(Fd);
  }

  // Opens the output file and finds where the run starts: after the terms
  // the file already holds. The file is changed only once it has been read
  // and found to fit: a torn last line is cut off, and a new file gets its
  // header.
  std::int32_t Open(const FileKind& Kind, std::int32_t From, std::int32_t To) {
    if (!FileName) {
      if (Kind.Shard)
        Write(HeaderLine(Kind));
      return From;
    }
    Fd = open(FileName->c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (Fd < 0)
      throw Error(SystemMessage("open", *FileName));
    const ParsedFile Existing = ParseFile(ReadAll(Fd, *FileName), *FileName);
    const std::int32_t Start = ResumeFrom(Existing, Kind, From, To, *FileName);
    if (Existing.Torn && ftruncate(Fd, static_cast<off_t>(Existing.WholeSize)) != 0)
      throw Error(SystemMessage("cut the torn last line of", *FileName));
    if (Existing.Empty)
      Write(HeaderLine(Kind));
    return Start;
  }

  void Write(const std::string& Text) {
    if (FileName) {
      WriteWhole(Fd, Text, *FileName);
      return;
    }
    if (std::fputs(Text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
      throw Error(std::string("cannot write to standard output: ") + std::strerror(errno));
  }

  bool ToTerminal() const { return !FileName && isatty(STDOUT_FILENO) == 1; }

private:
  std::optional<std::string> FileName;
  int Fd = -1;
};

// The bar on standard error, redrawn at most ten times a second; lines for
// a terminal's standard output are written with the bar taken away first.
class ProgressDisplay {
public:
  ProgressDisplay(std::string BarLabel, std::int32_t Kept, std::int32_t Total)
      : Label(std::move(BarLabel)), KeptTerms(Kept), State{Kept, Total, 0, 0} {}

  void Update(const SequenceProgress& Progress) {
    State.TermsDone = KeptTerms + Progress.TermsDone;
    State.WorkDone = Progress.WorkDone;
    Redraw();
  }

  void TermDone() {
    ++State.TermsDone;
    Redraw();
  }

  void Hide() {
    if (Drawn)
      std::fputs("\r\x1b[K", stderr);
    Drawn = false;
  }

  // The last state stays on the screen, on a line of its own.
  void Finish(bool Complete) {
    if (Complete) {
      State.TermsDone = State.TermsTotal;
      State.WorkDone = 1;
    }
    Draw(Clock::now());
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }

private:
  void Redraw() {
    const Clock::time_point Now = Clock::now();
    if (!Drawn || Now - LastDrawn >= std::chrono::milliseconds(100))
      Draw(Now);
  }

  void Draw(Clock::time_point Now) {
    State.ElapsedSeconds = std::chrono::duration<double>(Now - Started).count();
    std::string Line(1, '\r');
    Line += ProgressLine(Label, State);
    Line += "\x1b[K";
    std::fputs(Line.c_str(), stderr);
    std::fflush(stderr);
    Drawn = true;
    LastDrawn = Now;
  }

  std::string Label;
  std::int32_t KeptTerms;
  ProgressState State;
  Clock::time_point Started = Clock::now();
  Clock::time_point LastDrawn;
  bool Drawn = false;
};

int CountRange(const SequenceOptions& Options, const CountFunction& CountTerms) {
  FileKind Kind;
  Kind.Strict = Options.Strict;
  Kind.Shard = Options.Shard;
  if (Options.Shard) {
    Kind.From = Options.From;
    Kind.To = Options.To;
  }
  InstallStopHandlers();
  LineSink Sink(Options.Output);
  const std::int32_t Start = Sink.Open(Kind, Options.From, Options.To);

  std::optional<ProgressDisplay> Display;
  if (isatty(STDERR_FILENO) == 1) {
    std::string Label(SequenceId(Options.Strict));
    if (Options.Shard)
      Label += " shard " + std::to_string(Options.Shard->Index) + "/" +
               std::to_string(Options.Shard->Count);
    Label += ' ';
    Label += std::to_string(Options.From) + "-" + std::to_string(Options.To);
    Display.emplace(Label, Start - Options.From, Options.To - Options.From + 1);
  }

  std::int32_t Written = Start - 1;
  std::optional<std::string> WriteFailure;
  if (Start <= Options.To) {
    SequenceRequest Request;
    Request.From = Start;
    Request.To = Options.To;
    Request.Strict = Options.Strict;
    Request.Shard = Options.Shard.value_or(ShardSpec{});
    Request.Jobs = Options.Jobs.value_or(AvailableCores());
    Request.MemoryBudget = Options.Memory.value_or(DefaultMemoryBudget());
    // An exception must not unwind through the engine while its workers
    // run, so a failed write stops the count the way a signal does.
    const auto OnTerm = [&](std::int32_t N, TermCount Count) {
      if (WriteFailure)
        return;
      try {
        const bool HideBar = Display && Sink.ToTerminal();
        if (HideBar)
          Display->Hide();
        Sink.Write(TermLine(N, Count));
        Written = N;
        if (Display)
          Display->TermDone();
      } catch (const std::exception& Failure) {
        WriteFailure = Failure.what();
        StopRequested.store(true);
      }
    };
    const auto OnProgress = [&](const SequenceProgress& Progress) {
      if (Display)
        Display->Update(Progress);
    };
    try {
      CountTerms(Request, OnTerm, StopRequested, OnProgress);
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
  if (!Complete && StopSignal != 0)
    return 128 + StopSignal;
  if (!Complete)
    throw Error("the count ended before n = " + std::to_string(Written + 1));
  return 0;
}

int MergeFiles(const std::vector<std::string>& Names) {
  std::vector<NamedFile> Files;
  for (const std::string& Name : Names) {
    const int Fd = open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
      throw Error(SystemMessage("open", Name));
    std::string Text;
    try {
      Text = ReadAll(Fd, Name);
    } catch (...) {
      close(Fd);
      throw;
    }
    close(Fd);
    Files.push_back({Name, ParseFile(Text, Name)});
  }
  std::string Lines;
  for (const Term& Sum : MergeShards(Files))
    Lines += TermLine(Sum.N, Sum.Count);
  if (std::fputs(Lines.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    throw Error(std::string("cannot write to standard output: ") + std::strerror(errno));
  return 0;
}

} // namespace

int RunSequenceCommand(std::span<const std::string_view> Arguments) {
  return RunSequenceCommand(Arguments, CountFunction(CountSequence));
}

int RunSequenceCommand(std::span<const std::string_view> Arguments, const CountFunction& Count) {
  SequenceOptions Options;
  try {
    Options = ParseSequenceOptions(Arguments, MaxSequenceN);
  } catch (const UsageError& Failure) {
    WriteError(Failure.what());
    std::fputs(UsageHint, stderr);
    return 2;
  }
  if (Options.ShowHelp) {
    std::fputs(HelpText, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  try {
    return Options.Merge ? MergeFiles(Options.MergeFiles) : CountRange(Options, Count);
  } catch (const std::exception& Failure) {
    WriteError(Failure.what());
    return 1;
  }
}

} // namespace quorvel::cli
