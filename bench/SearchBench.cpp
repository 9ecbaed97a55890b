// Speed of the search: the partition successor alone, a bare enumeration of
// the partitions a run produces, and whole exhaustive runs, all per
// partition; whole pruned runs, per run, with the peak memory of the
// process.
#include "quorvel/AvailableCores.h"
#include "quorvel/IntegerRoutines.h"
#include "quorvel/Question.h"
#include "quorvel/search/Partition.h"
#include "quorvel/search/RunWindow.h"
#include "quorvel/search/SearchRun.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quorvel;

// A window that answers and shows nothing.
class SilentWindow : public RunWindow {
public:
  explicit SilentWindow(std::string Number) : Input(std::move(Number)) {}
  void SetButtonCaption(const std::string&) override {}
  std::string InputText() override { return Input; }
  void SetInputText(const std::string&) override {}
  void ClearList() override { Lines = 0; }
  void AppendLine(const std::string&) override { ++Lines; }
  void InsertLine(int, const std::string&) override { ++Lines; }
  void SetProgressText(const std::string&) override {}
  void SetTimeText(const std::string&) override {}
  bool StrictOnly() override { return true; }
  void ProcessPendingEvents() override {}
  void AnswerBetweenPasses() override {}
  bool Stopped() override { return StopFlag; }
  void SetStopped(bool Value) override { StopFlag = Value; }

  std::string Input;
  int Lines = 0;
  bool StopFlag = true;
};

// Walks every partition of M, returning how many there were.
std::int64_t Enumerate(PartitionState& State, std::int32_t M) {
  std::int64_t Count = 0;
  WalkPartitions(State, M, [&Count](const PartitionState& Held) {
    benchmark::DoNotOptimize(Held.Parts[1]);
    ++Count;
    return true;
  });
  return Count;
}

// The remainders a run for N walks: candidates from N - 1 down,
// odd primes skipped unless squared to N, until the next one would be
// below the integer square root. The bound is tested before the skip, as
// in the run, so a skipped odd prime at the bound lets the value below it
// in.
std::vector<std::int32_t> RunRemainders(std::int32_t N) {
  std::int32_t Bound = 0;
  while ((Bound + 1) * (Bound + 1) <= N)
    ++Bound;
  std::vector<std::int32_t> Remainders;
  for (std::int32_t Largest = N - 1;; --Largest) {
    while (Largest > 2 && IsPrime(static_cast<std::uint32_t>(Largest)) && Largest * Largest != N)
      --Largest;
    Remainders.push_back(N - Largest);
    if (Largest - 1 < Bound)
      return Remainders;
  }
}

// Items per second, and the time per partition (shown with an SI prefix: "10n" is 10 ns).
void ReportPerPartition(benchmark::State& Bench, std::int64_t Partitions) {
  Bench.SetItemsProcessed(Partitions);
  Bench.counters["time/partition"] = benchmark::Counter(
      static_cast<double>(Partitions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void NextPartitionAlone(benchmark::State& Bench) {
  PartitionState State;
  std::int64_t Total = 0;
  for (auto _ : Bench)
    Total += Enumerate(State, static_cast<std::int32_t>(Bench.range(0)));
  ReportPerPartition(Bench, Total);
}
BENCHMARK(NextPartitionAlone)->Arg(60)->Arg(90)->Unit(benchmark::kMillisecond);

void BareEnumerationOfARun(benchmark::State& Bench) {
  const auto Remainders = RunRemainders(static_cast<std::int32_t>(Bench.range(0)));
  PartitionState State;
  std::int64_t Total = 0;
  for (auto _ : Bench)
    for (const std::int32_t M : Remainders)
      Total += Enumerate(State, M);
  ReportPerPartition(Bench, Total);
}
BENCHMARK(BareEnumerationOfARun)->Arg(80)->Arg(90)->Unit(benchmark::kMillisecond);

RunSettings WithSearch(RunSettings::Method Search) {
  RunSettings Settings;
  Settings.Search = Search;
  return Settings;
}

void ExhaustiveRun(benchmark::State& Bench) {
  const auto N = static_cast<std::int32_t>(Bench.range(0));
  PartitionState Scratch;
  std::int64_t PerRun = 0;
  for (const std::int32_t M : RunRemainders(N))
    PerRun += Enumerate(Scratch, M);
  std::int64_t Total = 0;
  for (auto _ : Bench) {
    SilentWindow Window(std::to_string(N));
    PerformRun(Window, WithSearch(RunSettings::Method::Exhaustive));
    benchmark::DoNotOptimize(Window.Lines);
    Total += PerRun;
  }
  ReportPerPartition(Bench, Total);
}
BENCHMARK(ExhaustiveRun)->Arg(80)->Arg(90)->Unit(benchmark::kMillisecond);

// Complete runs up to 250; from 300 on a run ends at its limit of
// decompositions, and the time is the time until it does.
void PrunedRun(benchmark::State& Bench) {
  const auto N = static_cast<std::int32_t>(Bench.range(0));
  for (auto _ : Bench) {
    SilentWindow Window(std::to_string(N));
    const RunOutcome Outcome = PerformRun(Window, WithSearch(RunSettings::Method::Pruned));
    Bench.counters["found"] = Outcome.Found.ToDouble();
    Bench.counters["examined"] = Outcome.Examined.ToDouble();
  }
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  Bench.counters["peak_MB"] = static_cast<double>(Usage.ru_maxrss) / 1024;
}
BENCHMARK(PrunedRun)
    ->Arg(80)
    ->Arg(90)
    ->Arg(120)
    ->Arg(150)
    ->Arg(200)
    ->Arg(250)
    ->Arg(300)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same runs on every core the process may use; peak_MB is the
// program's peak so far, so a run for 2000 alone shows its own peak only
// when filtered to itself.
void PrunedRunOnEveryCore(benchmark::State& Bench) {
  const auto N = static_cast<std::int32_t>(Bench.range(0));
  RunSettings Settings = WithSearch(RunSettings::Method::Pruned);
  Settings.Threads = AvailableCores();
  for (auto _ : Bench) {
    SilentWindow Window(std::to_string(N));
    const RunOutcome Outcome = PerformRun(Window, Settings);
    Bench.counters["found"] = Outcome.Found.ToDouble();
  }
  Bench.counters["threads"] = Settings.Threads;
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  Bench.counters["peak_MB"] = static_cast<double>(Usage.ru_maxrss) / 1024;
}
BENCHMARK(PrunedRunOnEveryCore)
    ->Arg(150)
    ->Arg(200)
    ->Arg(250)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The family's questions, each form of target and each rule, up to the
// limit of 128000 decompositions like the window's runs; on one thread
// (threads 1) or on every core the process may use (threads 0).
const struct {
  const char* Target;
  bool Odd;
  bool Coprime;
} FamilyQuestions[] = {{"2", false, false},     {"1/2", false, false},  {"2/3", false, false},
                       {"whole", false, false}, {"unit", false, false}, {"1", true, false},
                       {"unit", false, true},   {"1/7", true, false},   {"1/5", true, false},
                       {"1/3", true, false},    {"2/5", true, false},   {"unit", true, false}};

void FamilyRun(benchmark::State& Bench) {
  const auto& Asked = FamilyQuestions[Bench.range(0)];
  const auto N = static_cast<std::int32_t>(Bench.range(1));
  RunSettings Settings = WithSearch(RunSettings::Method::Pruned);
  Settings.Asked.Goal = ParseTarget(Asked.Target);
  Settings.Asked.OddParts = Asked.Odd;
  Settings.Asked.Coprime = Asked.Coprime;
  Settings.Threads = Bench.range(2) == 0 ? AvailableCores() : static_cast<int>(Bench.range(2));
  for (auto _ : Bench) {
    SilentWindow Window(std::to_string(N));
    const RunOutcome Outcome = PerformRun(Window, Settings);
    Bench.counters["found"] = Outcome.Found.ToDouble();
  }
  Bench.counters["threads"] = Settings.Threads;
  Bench.SetLabel(std::string(Asked.Target) + (Asked.Odd ? " odd" : "") +
                 (Asked.Coprime ? " coprime" : ""));
}
BENCHMARK(FamilyRun)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {250, 500, 1000, 1500, 2000}, {0}})
    ->ArgNames({"question", "n", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// Small targets with odd parts, at the slowest n of scans (odd parts reach
// a target only at n in its class modulo 8), and unit sums of odd parts
// at n of each class above 1 modulo 8.
BENCHMARK(FamilyRun)
    ->Args({7, 1999, 0})
    ->Args({8, 1597, 0})
    ->Args({9, 1395, 0})
    ->Args({10, 1794, 0})
    ->Args({11, 1203, 0})
    ->Args({11, 1501, 0})
    ->Args({11, 1999, 0})
    ->ArgNames({"question", "n", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Runs without the limit, as tools/cross-check.sh makes them: every
// decomposition counted, on the given number of threads (0: every core the
// process may use); found_per_s is their rate in wall time.
void PrunedRunWithoutLimit(benchmark::State& Bench) {
  const auto N = static_cast<std::int32_t>(Bench.range(0));
  RunSettings Settings = WithSearch(RunSettings::Method::Pruned);
  Settings.Threads = Bench.range(1) == 0 ? AvailableCores() : static_cast<int>(Bench.range(1));
  Settings.FoundLimit = std::nullopt;
  double Found = 0;
  for (auto _ : Bench) {
    SilentWindow Window(std::to_string(N));
    Found += PerformRun(Window, Settings).Found.ToDouble();
  }
  Bench.counters["threads"] = Settings.Threads;
  Bench.counters["found_per_s"] = benchmark::Counter(Found, benchmark::Counter::kIsRate);
}
BENCHMARK(PrunedRunWithoutLimit)
    ->Args({350, 1})
    ->Args({350, 0})
    ->Args({400, 0})
    ->Args({450, 0})
    ->ArgNames({"n", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
