// A whole search run: set-up, the loop over candidate largest parts, the
// examination of each partition, progress steps, and the end with its
// summary lines.
#include "quorvel/search/SearchRun.h"

#include "quorvel/Conversions.h"
#include "quorvel/Error.h"
#include "quorvel/IntegerRoutines.h"
#include "quorvel/search/DecompositionCheck.h"
#include "quorvel/search/Partition.h"

#include "../WalkGoal.h"
#include "../exhaustive/ExhaustiveWalk.h"
#include "../exhaustive/MemberCheck.h"
#include "../parallel/ParallelWalk.h"
#include "../pruned/PrunedWalk.h"
#include "Candidates.h"
#include "RunPacing.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvel {

namespace {

constexpr std::uint64_t PartitionsPerProgressStep = 1'000'000;
constexpr const char* CountText = "Zerlegungen als ägyptische Zahl";

// The run's control flow, the same for every way of producing partitions:
// a Walker either hands each partition to Examine, or reports what it
// passes over by Advance and the decompositions it finds by Decomposition.
// A walker with threads of its own is told where the candidates end, and
// is finished when the candidate loop has ended.
template <typename Walker> class RunControl {
public:
  RunControl(RunWindow& TheWindow, const RunSettings& TheSettings, Walker& TheProducer)
      : Window(TheWindow), Settings(TheSettings), Producer(TheProducer),
        Pacing(TheSettings.PassInterval) {}

  RunOutcome Execute() {
    SetUp();
    if (Order->TriesOnePart()) {
      // The one-part partition n, tested here: it has no remainder to walk.
      Largest = Target;
      State->PartCount = 0;
      if (Member.Matches(Target, nullptr, 0))
        Decomposition(*State, 0);
      else
        Advance(1);
    }
    for (std::int32_t Next = Order->First(); Next != detail::CandidateOrder::None && !StopRequested;
         Next = Order->After(Largest)) {
      Largest = Next;
      ClearParts();
      Producer.Walk(*State, Largest, Target - Largest, *this);
    }
    if constexpr (requires { Producer.Finish(); })
      Producer.Finish();
    End();
    return {Examined(), Found};
  }

  // One partition produced; says whether the walk of this candidate goes on.
  // The family tests every partition, (1) included: parts 1 can complete
  // its members.
  bool Examine(const PartitionState& Held) {
    const bool Hit = Goal.WindowQuestion
                         ? !Held.SkipTest && Held.Parts[1] <= Largest &&
                               Check->IsDecomposition(Largest, Held.Parts.data(), Held.PartCount)
                         : Held.Parts[1] <= Largest && TestMember(Held);
    if (Hit) [[unlikely]]
      List(Held);
    if (--UntilMultiple == 0) [[unlikely]]
      PassMultiples(0);
    return Walking;
  }

  // Count more partitions produced, none of them a decomposition. Called
  // by the walks for nearly every node, so kept inline in all of them.
  [[gnu::always_inline]] bool Advance(const WideCount& Count) {
    if (Count.FitsIn64() && Count.Low64() < static_cast<std::uint64_t>(UntilMultiple)) {
      UntilMultiple -= static_cast<std::int64_t>(Count.Low64());
      return Walking;
    }
    PassMultiples(Count);
    return Walking;
  }

  // One more partition produced, the decomposition Parts[1] .. Parts[Count],
  // which is a member unless the question asks for coprime parts.
  bool Decomposition(PartitionState& Held, std::int32_t Count) {
    Held.PartCount = Count;
    if (Goal.Coprime && !Coprime(Held)) [[unlikely]]
      return Advance(1);
    List(Held);
    return Advance(1);
  }

  bool Continues() const { return Walking; }

  // The walker waits for its workers' results: the window answers
  // meanwhile.
  void Waiting() { AnswerIfDue(std::chrono::steady_clock::now()); }

private:
  [[gnu::noinline]] bool TestMember(const PartitionState& Held) const {
    return Member.Matches(Largest, Held.Parts.data() + 1, Held.PartCount);
  }

  [[gnu::noinline]] bool Coprime(const PartitionState& Held) const {
    std::int32_t Common = Largest;
    for (std::int32_t K = 1; K <= Held.PartCount && Common != 1; ++K)
      Common = Gcd(Common, Held.Parts[static_cast<std::size_t>(K)]);
    return Common == 1;
  }

  void SetUp() {
    Window.SetButtonCaption(StopCaption);
    State = std::make_unique<PartitionState>();
    Check = std::make_unique<DecompositionCheck>();
    Window.SetStopped(false);
    Window.ClearList();
    const std::int32_t Typed = TextToInt(Window.InputText());
    if (Typed < 0)
      throw Error("Invalid floating point operation");
    Goal = detail::WalkGoal(Settings.Asked, Typed);
    Member = detail::MemberCheck(Goal);
    Target = Goal.N;
    LowerBound = Goal.LeastLargestPart;
    Window.SetInputText(IntToText(Target));
    Start = std::chrono::steady_clock::now();
    Pacing.Begin(Start);
    Order.emplace(Goal);
    PrepareWhileAnswering();
    Found = 0;
    SetExamined(0);
    Largest = Target - 1;
  }

  // The pruned search's tables for 2000 took 165 ms of processor time to
  // build here: they are built on a thread of their own while the window
  // answers, and the run goes on once they are done.
  void PrepareWhileAnswering() {
    std::mutex Lock;
    std::condition_variable Built;
    bool Done = false;
    std::exception_ptr Failure;
    std::thread Builder;
    try {
      Builder = std::thread([&] {
        try {
          Producer.Prepare(Goal);
        } catch (...) {
          Failure = std::current_exception();
        }
        const std::lock_guard Guard(Lock);
        Done = true;
        Built.notify_one();
      });
    } catch (const std::system_error&) {
      throw Error("Unable to start a thread for the search's tables");
    }
    // Joined also when the window's answer raises an error.
    const std::unique_ptr<std::thread, void (*)(std::thread*)> Joined(
        &Builder, [](std::thread* Thread) { Thread->join(); });
    std::unique_lock Guard(Lock);
    while (!Built.wait_until(Guard, Pacing.NextAnswerAt(), [&] { return Done; })) {
      Guard.unlock();
      Waiting();
      Guard.lock();
    }
    Guard.unlock();
    if (Failure)
      std::rethrow_exception(Failure);
  }

  // Each candidate starts from Parts[2 ..] cleared because the run's set-up
  // of an enumeration prescribes it, not because a walk reads what an
  // earlier candidate left: the pruned search writes each part before it
  // reads it, and the successor routine starts from the one-part seed.
  void ClearParts() {
    auto& Parts = State->Parts;
    std::fill(Parts.begin() + 2, Parts.begin() + Target + 1, 0);
  }

  // Kept out of line: decompositions are rare, and inlining the text
  // building would crowd the hot loop.
  [[gnu::noinline, gnu::cold]] void List(const PartitionState& Held) {
    bool Strict = Held.PartCount == 0 || Held.Parts[1] != Largest;
    for (std::int32_t K = 1; Strict && K < Held.PartCount; ++K)
      Strict =
          Held.Parts[static_cast<std::size_t>(K)] != Held.Parts[static_cast<std::size_t>(K) + 1];
    if (!Strict && Window.StrictOnly()) {
      CountFound();
      return;
    }
    std::string Line = " ";
    Line += IntToText(Largest);
    Line += ", ";
    for (std::int32_t K = 1; K <= Held.PartCount; ++K) {
      Line += IntToText(Held.Parts[static_cast<std::size_t>(K)]);
      Line += ", ";
    }
    if (Strict)
      Line += " (streng)";
    Window.AppendLine(Line);
    CountFound();
  }

  // Examined grows by Count and reaches or passes at least one multiple of
  // a million. A pass is made at each of them when passes are not paced;
  // otherwise at the last one, if the interval since the last pass is over
  // and the wait has been WaitPerPassTime times what that pass took.
  // A stop requested in a pass leaves Examined at that pass's multiple: the
  // partitions after it are never produced.
  [[gnu::noinline]] void PassMultiples(const WideCount& Count) {
    const WideCount Reached = Examined() + Count;
    std::uint64_t Rest = 0;
    const WideCount LastMultiple =
        Reached.DividedBy(PartitionsPerProgressStep, Rest).Times(PartitionsPerProgressStep);
    if (!Pacing.Paced()) {
      for (WideCount Multiple = NextMultiple; Multiple <= LastMultiple;
           Multiple += PartitionsPerProgressStep)
        if (Pass(Multiple))
          return;
    } else {
      std::chrono::steady_clock::time_point Now;
      const detail::RunPacing::Due What = Pacing.WhatIsDue(Now);
      if (What == detail::RunPacing::Due::Pass) {
        if (Pass(LastMultiple))
          return;
      } else if (What == detail::RunPacing::Due::AnswerIfDue) {
        AnswerIfDue(Now);
      }
    }
    SetExamined(Reached);
  }

  // The window answers between passes; what it takes in there reaches the
  // run at its next pass only (see RunWindow::AnswerBetweenPasses).
  [[gnu::noinline, gnu::cold]] void AnswerIfDue(std::chrono::steady_clock::time_point Now) {
    if (!Pacing.AnswerDue(Now))
      return;
    Window.AnswerBetweenPasses();
    Pacing.Answered(Now, std::chrono::steady_clock::now() - Now);
  }

  // A pass over pending events at the moment Examined equals Multiple;
  // true when a stop was requested there.
  [[gnu::noinline, gnu::cold]] bool Pass(const WideCount& Multiple) {
    const auto Begin = std::chrono::steady_clock::now();
    SetExamined(Multiple);
    Window.ProcessPendingEvents();
    // A stop requested in this pass or between passes is read here only,
    // so that it takes effect at a pass.
    StopRequested = Window.Stopped();
    UpdateWalking();
    std::uint64_t Rest = 0;
    Window.SetProgressText(IntToText(Largest) + ":" +
                           Multiple.DividedBy(PartitionsPerProgressStep, Rest).ToText());
    Window.SetTimeText(TimeText());
    Pacing.Passed(Begin, std::chrono::steady_clock::now());
    return StopRequested;
  }

  void End() {
    Window.SetProgressText("-");
    Window.SetTimeText(TimeText());
    Window.InsertLine(0, WithinLimit()
                             ? std::string(CountText) + " = " + Found.ToText()
                             : std::string(CountText) + " > " + Settings.FoundLimit->ToText());
    Window.InsertLine(
        1, FormatGeneral4(Examined().ToDouble() / static_cast<double>(PartitionsPerProgressStep),
                          Settings.DecimalSeparator) +
               " untersuchte Mill. Partitionen");
    Window.InsertLine(2, " ");
    State.reset();
    Check.reset();
    Window.SetButtonCaption(StartCaption);
  }

  WideCount Examined() const { return NextMultiple - static_cast<std::uint64_t>(UntilMultiple); }

  void SetExamined(const WideCount& Value) {
    std::uint64_t Rest = 0;
    NextMultiple =
        Value.DividedBy(PartitionsPerProgressStep, Rest).Times(PartitionsPerProgressStep) +
        PartitionsPerProgressStep;
    UntilMultiple = static_cast<std::int64_t>(PartitionsPerProgressStep - Rest);
  }

  void CountFound() {
    Found += 1;
    UpdateWalking();
  }

  bool WithinLimit() const { return !Settings.FoundLimit || Found <= *Settings.FoundLimit; }

  void UpdateWalking() { Walking = !StopRequested && WithinLimit(); }

  std::string TimeText() const {
    const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
    return FormatGeneral4(Elapsed.count(), Settings.DecimalSeparator) + " s";
  }

  RunWindow& Window;
  const RunSettings& Settings;
  Walker& Producer;
  detail::WalkGoal Goal;
  detail::MemberCheck Member;
  std::unique_ptr<PartitionState> State;
  std::unique_ptr<DecompositionCheck> Check;
  std::chrono::steady_clock::time_point Start;
  detail::RunPacing Pacing;
  // The run's counters keep the names they have always had: Target is n.
  std::int32_t Target = 0;
  std::int32_t LowerBound = 0;
  std::optional<detail::CandidateOrder> Order;
  std::int32_t Largest = 0;
  WideCount Found;
  // Examined is held as the next multiple of a million and the distance to
  // it, counted down: one memory update per partition, and a multiple is
  // reached exactly when the distance reaches 0.
  WideCount NextMultiple;
  std::int64_t UntilMultiple = PartitionsPerProgressStep;
  bool StopRequested = false;
  // !StopRequested && Found <= FoundLimit, kept up to date where either
  // changes, so the hot loop tests one flag.
  bool Walking = true;
};

} // namespace

RunOutcome PerformRun(RunWindow& Window, const RunSettings& Settings,
                      const detail::SearchKnobs& Knobs) {
  if (Settings.Search == RunSettings::Method::Exhaustive) {
    detail::ExhaustiveWalker Successor;
    return RunControl<detail::ExhaustiveWalker>(Window, Settings, Successor).Execute();
  }
  const int Bits = std::clamp(Knobs.FastFractionBits, 1, 128);
  const auto Guard = Bits == 128 ? ~UInt128{0} : (UInt128{1} << Bits) - 1;
  if (Settings.Threads <= 1) {
    detail::PrunedWalker Pruned(Guard);
    return RunControl<detail::PrunedWalker>(Window, Settings, Pruned).Execute();
  }
  detail::ParallelWalker Parallel(Guard, Settings.Threads, Knobs);
  return RunControl<detail::ParallelWalker>(Window, Settings, Parallel).Execute();
}

} // namespace quorvel
