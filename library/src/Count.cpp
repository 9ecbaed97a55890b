// The counts: one request of the counting engine for n or a range of n,
// made exactly as quorvel-cli --sequence makes it.
#include "Library.h"

#include "quorvel/AvailableCores.h"
#include "quorvel/count/SequenceCount.h"

#include <exception>
#include <utility>

namespace quorvel {

const char* Version() {
  return QUORVEL_VERSION;
}

// The counting engine's bound; the search takes the same n.
std::int32_t MaxN() {
  return MaxSequenceN;
}

void CheckN(std::int32_t N) {
  if (N < 1 || N > MaxN())
    throw Error("n must be between 1 and " + std::to_string(MaxN()) + ", not " + std::to_string(N));
}

std::int32_t ThreadsFor(std::int32_t Jobs, std::int32_t Most) {
  if (Jobs < 0)
    throw Error("The number of jobs must be 0 (one for each core) or more, not " +
                std::to_string(Jobs));
  return Jobs != 0 ? Jobs : std::min(AvailableCores(), Most);
}

Question ToQuestion(const Query& Q) {
  return Question{ParseTarget(Q.Target), Q.OddParts, Q.Coprime};
}

std::vector<BigCount> Counts(std::int32_t First, std::int32_t Last, const Query& Q,
                             const CountOptions& Options,
                             const std::function<void(std::int32_t N, const BigCount&)>& OnTerm) {
  CheckN(First);
  CheckN(Last);
  if (First > Last)
    throw Error("The range " + std::to_string(First) + " .. " + std::to_string(Last) +
                " is empty: its first n is above its last");
  SequenceRequest Request;
  Request.From = First;
  Request.To = Last;
  Request.Strict = Q.Strict;
  Request.Asked = ToQuestion(Q);
  Request.Jobs = ThreadsFor(Options.Jobs, MaxSequenceJobs);
  Request.MemoryBudget = Options.Memory != 0 ? Options.Memory : DefaultMemoryBudget();

  // The engine's workers must not be unwound through, so a caller's
  // callback that raises stops the count the way the caller's stop does,
  // and its exception is raised once the engine has returned. The caller's
  // stop is a flag the engine does not know: it is passed on at each term
  // and each progress report, which comes at least every 250 ms.
  std::atomic<bool> Stop = false;
  std::exception_ptr Failure;
  std::vector<BigCount> Terms;
  const auto Fail = [&] {
    Failure = std::current_exception();
    Stop.store(true);
  };
  const auto StopAsked = [&] { return Options.Stop != nullptr && Options.Stop->load(); };
  const auto TakeTerm = [&](std::int32_t N, TermCount Count) {
    if (StopAsked())
      Stop.store(true);
    if (Stop.load())
      return;
    try {
      Terms.push_back(ToBigCount(Count));
      if (OnTerm)
        OnTerm(N, Terms.back());
    } catch (...) {
      Fail();
    }
  };
  const auto Report = [&](const SequenceProgress& Progress) {
    if (Stop.load())
      return;
    if (StopAsked()) {
      Stop.store(true);
      return;
    }
    try {
      if (Options.OnProgress)
        Options.OnProgress(Progress.WorkDone);
    } catch (...) {
      Fail();
    }
  };
  if (StopAsked())
    Stop.store(true);
  else
    CountSequence(Request, TakeTerm, Stop, Report);
  if (Failure)
    std::rethrow_exception(Failure);
  const auto Expected = static_cast<std::size_t>(Last - First + 1);
  if (Terms.size() != Expected) {
    const std::string Next = std::to_string(First + static_cast<std::int32_t>(Terms.size()));
    if (Stop.load())
      throw CountStopped("The count was stopped before n = " + Next);
    throw Error("The count ended before n = " + Next);
  }
  return Terms;
}

BigCount Count(std::int32_t N, const Query& Q, const CountOptions& Options) {
  CheckN(N);
  return std::move(Counts(N, N, Q, Options).front());
}

} // namespace quorvel
