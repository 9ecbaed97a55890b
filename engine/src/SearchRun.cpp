// A whole search run: set-up, the loop over candidate largest parts, the
// examination of each partition, progress steps, and the end with its
// summary lines.
#include "quorvel/SearchRun.h"

#include "quorvel/Conversions.h"
#include "quorvel/Error.h"
#include "quorvel/FractionTest.h"
#include "quorvel/IntegerRoutines.h"
#include "quorvel/Partition.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace quorvel {

namespace {

constexpr std::int64_t PartitionsPerProgressStep = 1'000'000;
constexpr std::int32_t MinTarget = 2;
constexpr std::int32_t MaxTarget = 2000;
constexpr const char* CountText = "Zerlegungen als ägyptische Zahl";

constexpr std::int32_t IntegerSquareRoot(std::int32_t X) {
  std::int32_t Root = 0;
  while ((Root + 1) * (Root + 1) <= X)
    ++Root;
  return Root;
}

// Hands out every partition of one remainder, in reverse lexicographic
// order, to the run's Examine. Producing partitions is kept apart from what
// the run does with them, so that another way of producing them can drive
// the same control flow.
struct SuccessorWalker {
  template <typename Examiner>
  static void Walk(PartitionState& State, std::int32_t Remainder, Examiner& Run) {
    WalkPartitions(State, Remainder,
                   [&Run](const PartitionState& Held) { return Run.Examine(Held); });
  }
};

template <typename Walker> class RunControl {
public:
  RunControl(RunWindow& TheWindow, const RunSettings& TheSettings)
      : Window(TheWindow), Settings(TheSettings) {}

  void Execute() {
    SetUp();
    // Candidates from Target - 1 down; the bound is tested only after a
    // candidate, so the first one is always processed.
    for (;;) {
      // The only decomposition with an odd prime p as largest part is p
      // copies of p, so an odd prime needs trying only when Target = p^2.
      while (Largest > 2 && IsPrime(static_cast<std::uint32_t>(Largest)) &&
             Largest * Largest != Target)
        --Largest;
      ClearParts();
      Walker::Walk(*State, Target - Largest, *this);
      --Largest;
      if (Largest < LowerBound || StopRequested)
        break;
    }
    End();
  }

  // Called once per partition produced; says whether the walk of this
  // candidate goes on.
  bool Examine(const PartitionState& Held) {
    if (!Held.SkipTest && Held.Parts[1] <= Largest &&
        Fraction->IsDecomposition(Largest, Held.Parts.data(), Held.PartCount)) [[unlikely]]
      List(Held);
    if (--UntilProgressStep == 0) [[unlikely]] {
      UntilProgressStep = PartitionsPerProgressStep;
      ExaminedBeforeStep += PartitionsPerProgressStep;
      ProgressStep();
    }
    return KeepWalking;
  }

private:
  void SetUp() {
    Window.SetButtonCaption(StopCaption);
    State = std::make_unique<PartitionState>();
    Fraction = std::make_unique<FractionTest>();
    Window.SetStopped(false);
    Window.ClearList();
    const std::int32_t Typed = TextToInt(Window.InputText());
    if (Typed < 0)
      throw Error("Invalid floating point operation");
    Target = std::clamp(Typed, MinTarget, MaxTarget);
    // From the clamped number: a bound from the typed one would cut a
    // search for a larger input off after its first candidate.
    LowerBound = IntegerSquareRoot(Target);
    Window.SetInputText(IntToText(Target));
    Start = std::chrono::steady_clock::now();
    Found = 0;
    ExaminedBeforeStep = 0;
    UntilProgressStep = PartitionsPerProgressStep;
    Largest = Target - 1;
  }

  // The walk seeds Parts[1] itself; what an earlier candidate left behind
  // it is cleared, as every enumeration starts from the same array.
  void ClearParts() {
    auto& Parts = State->Parts;
    std::fill(Parts.begin() + 2, Parts.begin() + Target + 1, 0);
  }

  // Kept out of line: decompositions are rare, and inlining the text
  // building would crowd the hot loop.
  [[gnu::noinline, gnu::cold]] void List(const PartitionState& Held) {
    bool Strict = Held.Parts[1] != Largest;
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

  [[gnu::noinline, gnu::cold]] void ProgressStep() {
    Window.ProcessPendingEvents();
    // A stop can only be requested while events are processed, so this is
    // the one place the request needs reading.
    StopRequested = Window.Stopped();
    UpdateKeepWalking();
    Window.SetProgressText(IntToText(Largest) + ":" +
                           IntToText(Examined() / PartitionsPerProgressStep));
    Window.SetTimeText(TimeText());
  }

  void End() {
    Window.SetProgressText("-");
    Window.SetTimeText(TimeText());
    Window.InsertLine(0, Found <= Settings.FoundLimit
                             ? std::string(CountText) + " = " + IntToText(Found)
                             : std::string(CountText) + " > " + IntToText(Settings.FoundLimit));
    Window.InsertLine(1, FormatGeneral4(static_cast<double>(Examined()) /
                                            static_cast<double>(PartitionsPerProgressStep),
                                        Settings.DecimalSeparator) +
                             " untersuchte Mill. Partitionen");
    Window.InsertLine(2, " ");
    State.reset();
    Fraction.reset();
    Window.SetButtonCaption(StartCaption);
  }

  std::int64_t Examined() const {
    return ExaminedBeforeStep + (PartitionsPerProgressStep - UntilProgressStep);
  }

  void CountFound() {
    ++Found;
    UpdateKeepWalking();
  }

  void UpdateKeepWalking() { KeepWalking = !StopRequested && Found <= Settings.FoundLimit; }

  std::string TimeText() const {
    const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
    return FormatGeneral4(Elapsed.count(), Settings.DecimalSeparator) + " s";
  }

  RunWindow& Window;
  const RunSettings& Settings;
  std::unique_ptr<PartitionState> State;
  std::unique_ptr<FractionTest> Fraction;
  std::chrono::steady_clock::time_point Start;
  std::int32_t Target = 0;
  std::int32_t LowerBound = 0;
  std::int32_t Largest = 0;
  std::int32_t Found = 0;
  // The partitions examined are counted down to the next progress step
  // only, one memory update per partition instead of two.
  std::int64_t ExaminedBeforeStep = 0;
  std::int64_t UntilProgressStep = PartitionsPerProgressStep;
  bool StopRequested = false;
  // !StopRequested && Found <= FoundLimit, kept up to date where either
  // changes, so the hot loop tests one flag.
  bool KeepWalking = true;
};

} // namespace

void PerformRun(RunWindow& Window, const RunSettings& Settings) {
  RunControl<SuccessorWalker> Run(Window, Settings);
  Run.Execute();
}

} // namespace quorvel
