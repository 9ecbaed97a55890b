// The listing: one search run through a window of the library's own, which
// hands each listed decomposition's parts to the caller instead of showing
// its line.
#include "Library.h"

#include "quorvel/search/RunWindow.h"
#include "quorvel/search/SearchRun.h"

#include <exception>
#include <utility>

namespace quorvel {

namespace {

using DecompositionCallback = std::function<bool(const std::vector<std::int32_t>& Parts)>;

// The parts of a result line: " 6, 3, 2,  (streng)" holds 6, 3 and 2, each
// ended by its comma.
void ReadParts(const std::string& Line, std::vector<std::int32_t>& Parts) {
  Parts.clear();
  std::int32_t Part = 0;
  bool InPart = false;
  for (const char Character : Line) {
    if (Character >= '0' && Character <= '9') {
      Part = Part * 10 + (Character - '0');
      InPart = true;
    } else {
      if (InPart && Character == ',')
        Parts.push_back(Part);
      Part = 0;
      InPart = false;
    }
  }
}

class ListingWindow final : public RunWindow {
public:
  ListingWindow(std::int32_t N, bool StrictOnly, const DecompositionCallback& OnDecomposition,
                const ListOptions& Given)
      : Input(std::to_string(N)), Strict(StrictOnly), Callback(OnDecomposition), Options(Given) {}

  void SetButtonCaption(const std::string&) override {}
  std::string InputText() override { return Input; }
  void SetInputText(const std::string& Text) override { Input = Text; }
  void ClearList() override {}

  // The run's summary lines are inserted, never appended: every appended
  // line is a decomposition.
  void AppendLine(const std::string& Line) override {
    if (Ended || StopAsked())
      return;
    try {
      ReadParts(Line, Parts);
      ++Delivered;
      if (!Callback(Parts) || (Options.Limit && Delivered >= *Options.Limit))
        Ended = true;
    } catch (...) {
      // Raised once the run has joined its threads.
      Failure = std::current_exception();
      Ended = true;
    }
  }
  void InsertLine(int, const std::string&) override {}
  void SetProgressText(const std::string&) override {}
  void SetTimeText(const std::string&) override {}
  bool StrictOnly() override { return Strict; }
  // The run reads the stop at its passes: what ended the listing between
  // them (the callback, the limit, the caller's stop) takes effect there,
  // and nothing reaches the callback meanwhile.
  void ProcessPendingEvents() override {
    if (Ended || StopAsked())
      StoppedFlag = true;
  }
  void AnswerBetweenPasses() override {}
  bool Stopped() override { return StoppedFlag; }
  void SetStopped(bool Value) override { StoppedFlag = Value; }

  std::uint64_t DeliveredCount() const { return Delivered; }
  void RaiseFailure() const {
    if (Failure)
      std::rethrow_exception(Failure);
  }

private:
  bool StopAsked() const { return Options.Stop != nullptr && Options.Stop->load(); }

  std::string Input;
  bool Strict;
  const DecompositionCallback& Callback;
  const ListOptions& Options;
  std::vector<std::int32_t> Parts;
  std::uint64_t Delivered = 0;
  bool Ended = false;
  std::exception_ptr Failure;
  bool StoppedFlag = true;
};

} // namespace

std::uint64_t Decompositions(std::int32_t N, const Query& Q,
                             const DecompositionCallback& OnDecomposition,
                             const ListOptions& Options) {
  CheckN(N);
  RunSettings Settings;
  Settings.Asked = ToQuestion(Q);
  Settings.Threads = ThreadsFor(Options.Jobs, MaxRunThreads);
  if ((Options.Limit && *Options.Limit == 0) || (Options.Stop != nullptr && Options.Stop->load()))
    return 0;
  // The window's question starts its search at 2 (n = 1 typed is searched
  // as 2); n = 1's one partition, (1), has greatest common divisor 1, so
  // asking for coprime parts there is the same question, and the family's
  // search takes n = 1 as it is.
  if (N == 1 && Settings.Asked.IsDefault())
    Settings.Asked.Coprime = true;
  // The run's own limit counts every decomposition, listed or not: it ends
  // a listing of all of them one decomposition after the limit, which the
  // window does not deliver. A listing of the strict ones only ends at the
  // run's next pass after the window has them all.
  Settings.FoundLimit = std::nullopt;
  if (Options.Limit && !Q.Strict)
    Settings.FoundLimit = WideCount{*Options.Limit};
  ListingWindow Window(N, Q.Strict, OnDecomposition, Options);
  PerformRun(Window, Settings);
  Window.RaiseFailure();
  return Window.DeliveredCount();
}

} // namespace quorvel
