// Speed of the sequence mode's counting engine: single terms on the calling
// thread alone, and whole ranges of terms on every core; for single terms
// on every core also the most bytes its tables of states held at once.
#include "quorvel/count/SequenceCount.h"
#include "quorvel/count/SequenceCountDetail.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace quorvel;

std::int32_t AllCores() {
  return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

// a(n) of A051908 (Arg 0 = n, Arg 1 = 0) or A051907 (Arg 1 = 1) on one core.
void Term(benchmark::State& State) {
  const auto N = static_cast<std::int32_t>(State.range(0));
  const bool Strict = State.range(1) != 0;
  TermCount Count = 0;
  for (auto _ : State) {
    Count = CountDecompositions(N, Strict);
    benchmark::DoNotOptimize(Count);
  }
  State.counters["a(n)"] = static_cast<double>(Count);
}
BENCHMARK(Term)
    ->ArgsProduct({{150, 200, 300, 400, 500}, {0, 1}})
    ->ArgNames({"n", "strict"})
    ->Unit(benchmark::kMillisecond);

// a(n) of A051908 on every core, for n beyond the published tables; Arg 1
// is the memory budget in MB, 0 for none (every class of a group at once).
void TermAllCores(benchmark::State& State) {
  SequenceRequest Request;
  Request.From = static_cast<std::int32_t>(State.range(0));
  Request.To = Request.From;
  Request.Jobs = AllCores();
  Request.MemoryBudget = static_cast<std::uint64_t>(State.range(1)) << 20;
  const std::atomic<bool> Stop{false};
  TermCount Count = 0;
  std::int64_t PeakStateBytes = 0;
  detail::CountKnobs Knobs;
  Knobs.PeakStateBytes = &PeakStateBytes;
  for (auto _ : State)
    detail::CountSequenceTuned(
        Request, [&Count](std::int32_t, TermCount Term) { Count = Term; }, Stop, {}, Knobs);
  State.counters["a(n)"] = static_cast<double>(Count);
  State.counters["cores"] = AllCores();
  State.counters["state_MB"] = static_cast<double>(PeakStateBytes) / 1e6;
}
BENCHMARK(TermAllCores)
    ->Args({500, 0})
    ->Args({700, 0})
    ->Args({1000, 0})
    ->Args({1000, 1400})
    ->ArgNames({"n", "memory_mb"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Every term from 1 to Arg 0, on every core; Arg 1 selects the sequences:
// 0 for A051908, 1 for A051907, 2 for both one after the other.
void Range(benchmark::State& State) {
  const auto To = static_cast<std::int32_t>(State.range(0));
  const auto Which = State.range(1);
  const std::atomic<bool> Stop{false};
  std::int64_t Terms = 0;
  for (auto _ : State) {
    for (const bool Strict : {false, true}) {
      if ((Which == 0 && Strict) || (Which == 1 && !Strict))
        continue;
      SequenceRequest Request;
      Request.From = 1;
      Request.To = To;
      Request.Strict = Strict;
      Request.Jobs = AllCores();
      CountSequence(
          Request, [&Terms](std::int32_t, TermCount) { ++Terms; }, Stop);
    }
  }
  State.counters["cores"] = AllCores();
  State.counters["terms"] = static_cast<double>(Terms) / static_cast<double>(State.iterations());
}
BENCHMARK(Range)
    ->Args({200, 2})
    ->Args({500, 0})
    ->Args({500, 1})
    ->ArgNames({"to", "which"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
