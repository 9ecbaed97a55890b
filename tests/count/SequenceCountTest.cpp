// The sequence mode's counting engine: published terms and zeros, agreement
// with the brute force, threads, stop requests, the wide arithmetic, count
// texts and the errors of invalid requests.
#include "FamilyBruteForce.h"

#include "quorvel/Error.h"
#include "quorvel/count/SequenceCount.h"
#include "quorvel/count/SequenceCountDetail.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Terms From .. To, checking that they come in increasing n.
std::vector<TermCount> Terms(SequenceRequest Request, const detail::CountKnobs& Knobs = {}) {
  // Gathers the terms in the order the engine hands them over. The vector's size doubles as the
  // index of the next expected term, so a skipped, repeated or swapped n fails at once.
  std::vector<TermCount> Result;
  // Nothing sets this flag, so the request runs to its end.
  const std::atomic<bool> Stop{false};
  detail::CountSequenceTuned(
      Request,
      [&](std::int32_t N, TermCount Count) {
        // With From = 90, the first call must bring 90 and the second 91.
        EXPECT_EQ(N, Request.From + static_cast<std::int32_t>(Result.size()));
        Result.push_back(Count);
      },
      Stop, {}, Knobs);
  // The check in the callback cannot see terms missing at the end; the total can. Both ends of the
  // range count, so 90 .. 170 must give 81 terms.
  EXPECT_EQ(Result.size(), static_cast<std::size_t>(Request.To - Request.From + 1));
  return Result;
}

SequenceRequest Range(std::int32_t From, std::int32_t To, bool Strict, std::int32_t Jobs = 1) {
  SequenceRequest Request;
  Request.From = From;
  Request.To = To;
  Request.Strict = Strict;
  Request.Jobs = Jobs;
  return Request;
}

TEST(SequenceCount, PublishedTerms) {
  // The range starts at 1, so term n sits at index n - 1 throughout this test: n = 100 is read
  // from index 99.
  const std::vector<TermCount> All = Terms(Range(1, 200, false, 3));
  const std::vector<TermCount> Distinct = Terms(Range(1, 200, true, 3));
  const struct {
    std::int32_t N;
    TermCount All;
    TermCount Distinct;
  } Published[] = {
      // A051908(n), A051907(n)
      {1, 1, 1},
      {100, 137, 3},
      {150, 1248, 33},
      {200, 9631, 191},
  };
  for (const auto& Term : Published) {
    EXPECT_EQ(All[static_cast<std::size_t>(Term.N - 1)], Term.All) << Term.N;
    EXPECT_EQ(Distinct[static_cast<std::size_t>(Term.N - 1)], Term.Distinct) << Term.N;
  }
  // The last zeros: 23 for all decompositions, 77 for distinct parts.
  EXPECT_EQ(All[22], 0u);
  // Together with the zero at index 22, this shows that 23 is the last n without a decomposition
  // up to 200.
  for (std::int32_t N = 24; N <= 200; ++N)
    EXPECT_GT(All[static_cast<std::size_t>(N - 1)], 0u) << N;
  EXPECT_EQ(Distinct[76], 0u);
  for (std::int32_t N = 78; N <= 200; ++N)
    EXPECT_GT(Distinct[static_cast<std::size_t>(N - 1)], 0u) << N;
}

TEST(SequenceCount, AgreesWithTheBruteForce) {
  constexpr std::int32_t Largest = 60;
  for (const bool Strict : {false, true}) {
    const std::vector<TermCount> Counted = Terms(Range(1, Largest, Strict));
    for (std::int32_t N = 1; N <= Largest; ++N)
      EXPECT_EQ(Counted[static_cast<std::size_t>(N - 1)],
                static_cast<TermCount>(test::BruteForceCount(N, Question{}, Strict)))
          << "n = " << N << (Strict ? ", distinct parts" : "");
  }
}

TEST(SequenceCount, SingleCountsMatchTheSequence) {
  // A single count must agree with the term of the same n in a range. 22 and 23 are neighbours
  // with 3 and 0 decompositions, so an answer taken from the wrong n would show.
  EXPECT_EQ(CountDecompositions(1, false), 1u);
  EXPECT_EQ(CountDecompositions(23, false), 0u);
  EXPECT_EQ(CountDecompositions(22, false), 3u);
  EXPECT_EQ(CountDecompositions(100, false), 137u);
  EXPECT_EQ(CountDecompositions(100, true), 3u);
}

TEST(SequenceCount, ThreadsGiveTheSameTermsInOrder) {
  for (const bool Strict : {false, true}) {
    // The run with one job is the reference for the runs with 5 and 16 jobs below.
    const std::vector<TermCount> One = Terms(Range(1, 170, Strict, 1));
    EXPECT_EQ(Terms(Range(1, 170, Strict, 5)), One);
    // A range that starts late must give the same terms as the tail of a longer one. Index 89
    // holds n = 90, which leaves 81 terms to compare.
    EXPECT_EQ(Terms(Range(90, 170, Strict, 16)),
              std::vector<TermCount>(One.begin() + 89, One.end()));
  }
}

TEST(SequenceCount, WideArithmeticAndUncutStatesGiveTheSameTerms) {
  for (const bool Strict : {false, true}) {
    const std::vector<TermCount> Narrow = Terms(Range(1, 130, Strict, 2));
    // The flags are set by position, so a change to the order of the fields in CountKnobs changes
    // what these cases switch on.
    for (const detail::CountKnobs Knobs : {detail::CountKnobs{true, false, false, false},
                                           detail::CountKnobs{false, true, false, false},
                                           detail::CountKnobs{false, false, false, true},
                                           detail::CountKnobs{true, true, false, false},
                                           detail::CountKnobs{false, false, true, false}})
      EXPECT_EQ(Terms(Range(1, 130, Strict, 2), Knobs), Narrow)
          << Knobs.WideCounts << Knobs.WideNumerators << Knobs.NoCuts << Knobs.WideCells;
  }
}

// State counts of 16 bits and table cells of 8 overflow within 1 .. 330
// (the sums of the terms are wide in any case): the terms reported before
// stay, and the rest are counted again one width up, on the calling thread
// and on several.
TEST(SequenceCount, AnOverflowedCountHandsTheRestToTheNextWidth) {
  for (const std::int32_t Jobs : {1, 3}) {
    const std::vector<TermCount> Plain = Terms(Range(1, 330, false, Jobs));
    detail::CountKnobs Knobs;
    Knobs.TinyCounts = true;
    std::int32_t Recounts = 0;
    // The engine counts through this pointer into a local of the loop body, so each number of jobs
    // starts from zero.
    Knobs.Recounts = &Recounts;
    // Terms also checks the order across the change of width: a term reported before the overflow
    // must not be reported again.
    EXPECT_EQ(Terms(Range(1, 330, false, Jobs), Knobs), Plain) << Jobs;
    // Without this the test would pass even if nothing had overflowed and the handover had never
    // run.
    EXPECT_GE(Recounts, 1) << Jobs;
  }
}

TEST(SequenceCount, StopFromAnotherThreadEndsTheRequest) {
  // The first term is held until another thread has set Stop, as a signal
  // handler would; nothing may follow it, though most blocks are not done.
  std::atomic<bool> Stop{false};
  std::atomic<bool> FirstTerm{false};
  // If no term ever arrives, the destructor of the jthread requests a stop and the loop below ends
  // instead of hanging the join. The thread is declared after the two flags, so it is joined
  // before they are destroyed.
  std::jthread Stopper([&](std::stop_token Token) {
    while (!FirstTerm.load() && !Token.stop_requested())
      std::this_thread::yield();
    Stop.store(true);
  });
  std::vector<std::int32_t> Seen;
  std::vector<SequenceProgress> Reports;
  CountSequence(
      Range(1, 250, false, 4),
      [&](std::int32_t N, TermCount) {
        Seen.push_back(N);
        // The order matters: this releases the other thread, and the wait below then holds the
        // callback until Stop is set. The engine thus gets control back with the request already
        // made.
        FirstTerm.store(true);
        while (!Stop.load())
          std::this_thread::yield();
      },
      Stop, [&](const SequenceProgress& Progress) { Reports.push_back(Progress); });
  EXPECT_EQ(Seen, std::vector<std::int32_t>{1});
  // No report is required; those that come must give the size of the whole request, though it
  // ended early.
  for (const SequenceProgress& P : Reports) {
    EXPECT_EQ(P.TermsTotal, 250);
    EXPECT_GE(P.WorkDone, 0.0);
    EXPECT_LE(P.WorkDone, 1.0);
  }
}

TEST(SequenceCount, StopDuringATermOrBeforeTheStartEndsTheRequest) {
  // 0 means that Stop is set before the call; 40 means that the callback sets it while it receives
  // term 40.
  for (const std::int32_t StopAt : {0, 40}) {
    std::atomic<bool> Stop{StopAt == 0};
    std::vector<std::int32_t> Seen;
    CountSequence(
        Range(1, 250, true, 3),
        [&](std::int32_t N, TermCount) {
          // Recorded before Stop is set, so the term that triggers the stop is counted too.
          Seen.push_back(N);
          if (N == StopAt)
            Stop.store(true);
        },
        Stop);
    // The range starts at 1, so the number of terms seen equals the last n: 40 terms, or none.
    EXPECT_EQ(Seen.size(), static_cast<std::size_t>(StopAt));
    // Calling back() on an empty vector is undefined, and the case 0 leaves it empty.
    if (!Seen.empty()) {
      EXPECT_EQ(Seen.back(), StopAt);
    }
  }
}

TEST(SequenceCount, InvalidRequestsRaiseTheirMessages) {
  const auto With = [](std::int32_t From, std::int32_t To, std::int32_t Jobs) {
    return Range(From, To, false, Jobs);
  };
  const struct {
    SequenceRequest Request;
    std::string Message;
  } Cases[] = {
      {With(0, 5, 1), "The range must start at 1 or above, not at 0"},
      {With(-3, 5, 1), "The range must start at 1 or above, not at -3"},
      {With(9, 5, 1), "The range 9-5 is reversed: its start is above its end"},
      {With(1, MaxSequenceN + 1, 1), "The sequence mode counts n up to " +
                                         std::to_string(MaxSequenceN) + ", not " +
                                         std::to_string(MaxSequenceN + 1)},
      {With(1, 5, 0), "The number of jobs must be at least 1, not 0"},
  };
  const std::atomic<bool> Stop{false};
  for (const auto& Case : Cases) {
    // Shows that the request is refused before any term is reported.
    bool Called = false;
    try {
      CountSequence(
          Case.Request, [&](std::int32_t, TermCount) { Called = true; }, Stop);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << "no error for " << Case.Message;
    } catch (const Error& E) {
      EXPECT_EQ(E.what(), Case.Message);
    }
    EXPECT_FALSE(Called);
  }
  // The window's largest number, which the widths are chosen for.
  EXPECT_EQ(MaxSequenceN, 2000);
  // A single count refuses n = 0 with the same error type as a range.
  EXPECT_THROW(CountDecompositions(0, false), Error);
}

TEST(SequenceCount, CountTexts) {
  // All bits set gives 2^128 - 1, the largest count.
  const TermCount Largest = ~TermCount{0};
  const struct {
    TermCount Value;
    const char* Text;
  } Cases[] = {
      {0, "0"},
      {9631, "9631"},
      {TermCount{1} << 64, "18446744073709551616"},
      {Largest, "340282366920938463463374607431768211455"},
  };
  // Each pair is checked in both directions, from value to text and back.
  for (const auto& Case : Cases) {
    EXPECT_EQ(TermCountText(Case.Value), Case.Text);
    EXPECT_TRUE(ParseTermCount(Case.Text) == Case.Value) << Case.Text;
  }
  // Leading zeros are accepted when reading, so different texts can give the same count.
  EXPECT_TRUE(ParseTermCount("007") == 7u);
  const struct {
    const char* Text;
    const char* Message;
  } Bad[] = {
      {"", "'' is not a count"},
      {"12a", "'12a' is not a count"},
      {"-1", "'-1' is not a count"},
      {" 5", "' 5' is not a count"},
      {"340282366920938463463374607431768211456",
       "'340282366920938463463374607431768211456' is too large for a count"},
  };
  // The last text is one above the largest count: it consists of digits only, so it gets the
  // message about size and not the one about form.
  for (const auto& Case : Bad) {
    try {
      ParseTermCount(Case.Text);
      ADD_FAILURE() << "no error for '" << Case.Text << "'";
    } catch (const Error& E) {
      // Both sides are C strings, so the contents have to be compared and not the pointers.
      EXPECT_STREQ(E.what(), Case.Message);
    }
  }
}

} // namespace
} // namespace quorvel
