// The counting engine class by class: the terms of docs/b051908.txt and
// docs/b051907.txt (verified up to 1000) with every class of a group at
// once, one at a time, a few at a time and under a memory budget; less
// memory held one class at a time; a budget too small for one class
// refused before its stage; and processes (threads here) that own classes
// and exchange their states at group boundaries.
#include "DocsBFiles.h"

#include "quorvel/Error.h"
#include "quorvel/count/SequenceCount.h"
#include "quorvel/count/SequenceCountDetail.h"

#include <gtest/gtest.h>

#include <barrier>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Terms 1 .. N of the b-file in docs/, in order; fails the test when the
// file has fewer.
std::vector<TermCount> Reference(bool Strict, std::int32_t N) {
  const std::map<std::int32_t, std::string> Known = test::ReadBFile(test::SumOneBFile(Strict));
  std::vector<TermCount> Terms;
  for (std::int32_t At = 1; At <= N && Known.contains(At); ++At)
    Terms.push_back(ParseTermCount(Known.at(At)));
  EXPECT_EQ(static_cast<std::int32_t>(Terms.size()), N) << "too few terms in docs/";
  return Terms;
}

std::vector<TermCount> Count(std::int32_t From, std::int32_t To, bool Strict, std::int32_t Jobs,
                             const detail::CountKnobs& Knobs, std::uint64_t Budget = 0) {
  SequenceRequest Request;
  Request.From = From;
  Request.To = To;
  Request.Strict = Strict;
  Request.Jobs = Jobs;
  Request.MemoryBudget = Budget;
  std::vector<TermCount> Terms;
  const std::atomic<bool> Stop{false};
  detail::CountSequenceTuned(
      Request,
      [&](std::int32_t N, TermCount Value) {
        EXPECT_EQ(N, From + static_cast<std::int32_t>(Terms.size()));
        Terms.push_back(Value);
      },
      Stop, {}, Knobs);
  return Terms;
}

detail::CountKnobs Classes(std::size_t AtOnce) {
  detail::CountKnobs Knobs;
  Knobs.ClassesAtOnce = AtOnce;
  return Knobs;
}

TEST(SequenceClasses, OneToFiveHundredWithAnyNumberOfClassesAtOnce) {
  for (const bool Strict : {false, true}) {
    const std::vector<TermCount> Known = Reference(Strict, 500);
    for (const std::size_t AtOnce : {std::size_t{1}, std::size_t{3}})
      EXPECT_EQ(Count(1, 500, Strict, 4, Classes(AtOnce)), Known)
          << AtOnce << " classes at once" << (Strict ? ", strict" : "");
    // A budget of 300M takes as many classes of a group at once as fit;
    // the default takes all of them at once.
    EXPECT_EQ(Count(1, 500, Strict, 3, {}, std::uint64_t{300} << 20), Known);
    EXPECT_EQ(Count(1, 500, Strict, 3, {}), Known);
  }
}

// One class at a time on four threads, each n its own test to keep each
// short.
class SequenceClassesSingle : public ::testing::TestWithParam<std::pair<std::int32_t, bool>> {};

TEST_P(SequenceClassesSingle, OneClassAtATimeGivesTheVerifiedTerm) {
  const auto [N, Strict] = GetParam();
  const std::vector<TermCount> Known = Reference(Strict, N);
  EXPECT_EQ(Count(N, N, Strict, 4, Classes(1)), std::vector<TermCount>{Known.back()});
}

INSTANTIATE_TEST_SUITE_P(Terms, SequenceClassesSingle,
                         ::testing::Values(std::pair{700, false}, std::pair{700, true},
                                           std::pair{900, false}, std::pair{900, true}));

TEST(SequenceClasses, OneClassAtATimeHoldsLessThanAllAtOnce) {
  std::int64_t All = 0;
  std::int64_t One = 0;
  detail::CountKnobs Knobs;
  Knobs.PeakStateBytes = &All;
  const std::vector<TermCount> Terms = Count(500, 500, false, 2, Knobs);
  Knobs.PeakStateBytes = &One;
  Knobs.ClassesAtOnce = 1;
  EXPECT_EQ(Count(500, 500, false, 2, Knobs), Terms);
  EXPECT_GT(One, 0);
  // The peak lies in the group of 11, with 11 classes.
  EXPECT_LT(One, All / 2) << One << " bytes one class at a time, " << All << " all at once";
}

// A range is counted in stages whose tops double, so a budget that holds
// n = 300 but not 600 delivers 1 .. 300 and then names the n it cannot
// hold; a budget too small for the first stage counts nothing.
TEST(SequenceClasses, ABudgetTooSmallForOneClassIsRefusedBeforeItsStage) {
  const struct {
    std::uint64_t Budget;
    std::int32_t Delivered;
    std::string Prefix;
    std::string BudgetText;
  } Cases[] = {
      {std::uint64_t{1} << 20, 0, "The count for n = 300 needs about ", "1M"},
      {std::uint64_t{220} << 20, 300, "The count for n = 600 needs about ", "220M"},
  };
  for (const auto& Case : Cases) {
    SequenceRequest Request;
    Request.From = 1;
    Request.To = 600;
    Request.Jobs = 2;
    Request.MemoryBudget = Case.Budget;
    std::int32_t Delivered = 0;
    const std::atomic<bool> Stop{false};
    try {
      CountSequence(
          Request,
          [&](std::int32_t N, TermCount) {
            EXPECT_EQ(N, Delivered + 1);
            Delivered = N;
          },
          Stop);
      ADD_FAILURE() << "no error for a budget of " << Case.BudgetText;
    } catch (const Error& E) {
      const std::string Message = E.what();
      EXPECT_TRUE(Message.starts_with(Case.Prefix)) << Message;
      EXPECT_TRUE(Message.ends_with(" of memory even with one class of sums at a time, more "
                                    "than its budget of " +
                                    Case.BudgetText))
          << Message;
    }
    EXPECT_EQ(Delivered, Case.Delivered) << Case.BudgetText;
  }
}

// Processes as threads of this test, exchanging through shared mailboxes
// with a barrier before and after the mail is read, as MPI_Alltoallv would.
class SharedMail {
public:
  explicit SharedMail(std::int32_t Count)
      : Mail(static_cast<std::size_t>(Count)), Gate(static_cast<std::ptrdiff_t>(Count)) {}

  class Member : public StateExchange {
  public:
    Member(SharedMail& TheShared, std::int32_t TheIndex) : Shared(TheShared), Index(TheIndex) {}
    std::int32_t Processes() const override {
      return static_cast<std::int32_t>(Shared.Mail.size());
    }
    std::int32_t Process() const override { return Index; }
    std::vector<std::uint64_t>
    Exchange(const std::vector<std::vector<std::uint64_t>>& Outgoing) override {
      EXPECT_EQ(Outgoing.size(), Shared.Mail.size());
      EXPECT_TRUE(Outgoing[static_cast<std::size_t>(Index)].empty());
      Shared.Mail[static_cast<std::size_t>(Index)] = Outgoing;
      Shared.Gate.arrive_and_wait();
      std::vector<std::uint64_t> Incoming;
      for (const auto& From : Shared.Mail) {
        const auto& Words = From[static_cast<std::size_t>(Index)];
        LargestReceived = std::max(LargestReceived, Words.size());
        Incoming.insert(Incoming.end(), Words.begin(), Words.end());
      }
      ++Calls;
      Shared.Gate.arrive_and_wait();
      return Incoming;
    }
    std::int32_t Calls = 0;
    // The most words one process sent here in one exchange.
    std::size_t LargestReceived = 0;

  private:
    SharedMail& Shared;
    std::int32_t Index;
  };

private:
  std::vector<std::vector<std::vector<std::uint64_t>>> Mail;
  std::barrier<> Gate;
};

// The same request on every process; the terms of process 0, and the
// number of exchanges, which every process must make alike. With
// Helpers, processes Helpers .. Processes - 1 own no class and must have
// been sent states by a crew: more than the one word of a crew's round.
std::vector<TermCount> CountShared(std::int32_t From, std::int32_t To, bool Strict,
                                   std::int32_t Processes, const Question& Asked = {},
                                   std::int32_t RanksPerClass = 1, std::int32_t Helpers = 0) {
  SharedMail Shared(Processes);
  std::vector<SharedMail::Member> Members;
  for (std::int32_t P = 0; P < Processes; ++P)
    Members.emplace_back(Shared, P);
  std::vector<std::vector<TermCount>> Terms(static_cast<std::size_t>(Processes));
  {
    std::vector<std::jthread> Threads;
    for (std::int32_t P = 0; P < Processes; ++P)
      Threads.emplace_back([&, P] {
        SequenceRequest Request;
        Request.From = From;
        Request.To = To;
        Request.Strict = Strict;
        Request.Jobs = 2;
        Request.Asked = Asked;
        Request.RanksPerClass = RanksPerClass;
        Request.Exchange = &Members[static_cast<std::size_t>(P)];
        const std::atomic<bool> Stop{false};
        CountSequence(
            Request,
            [&](std::int32_t, TermCount Value) {
              Terms[static_cast<std::size_t>(P)].push_back(Value);
            },
            Stop);
      });
  }
  for (const SharedMail::Member& M : Members)
    EXPECT_EQ(M.Calls, Members.front().Calls);
  EXPECT_GT(Members.front().Calls, 0);
  for (std::int32_t P = Helpers; Helpers > 0 && P < Processes; ++P)
    EXPECT_GT(Members[static_cast<std::size_t>(P)].LargestReceived, 1u) << "process " << P;
  for (std::size_t P = 1; P < Terms.size(); ++P)
    for (const TermCount Value : Terms[P])
      EXPECT_TRUE(Value == 0) << "process " << P << " reported a term";
  return Terms.front();
}

TEST(SequenceClasses, ProcessesThatOwnClassesGiveTheTermsOfOne) {
  for (const bool Strict : {false, true}) {
    const std::vector<TermCount> Known = Reference(Strict, 600);
    for (const std::int32_t Processes : {1, 2, 3, 4})
      EXPECT_EQ(CountShared(1, 300, Strict, Processes),
                std::vector<TermCount>(Known.begin(), Known.begin() + 300))
          << Processes << " processes" << (Strict ? ", strict" : "");
    EXPECT_EQ(CountShared(600, 600, Strict, 3), std::vector<TermCount>{Known.back()});
  }
}

// Crews of processes that share classes through their residue shares:
// where a group has fewer classes than processes (7 processes, the 5
// classes of the group of 5), and where more ranks per class are asked for,
// for the sum 1 and for whole sums, whose numerators wrap. Helpers is the
// first process that owns no class in any group (0: not looked at, as
// processes 5 and 6 of 7 own classes of the larger groups).
TEST(SequenceClasses, CrewsThatShareClassesGiveTheTermsOfOne) {
  struct Case {
    std::int32_t Processes;
    std::int32_t RanksPerClass;
    std::int32_t Helpers;
  };
  const Case Cases[] = {{7, 1, 0}, {2, 2, 1}, {4, 2, 2}, {5, 2, 2}, {4, 4, 1}};
  Question Whole;
  Whole.Goal = ParseTarget("whole");
  const std::map<std::int32_t, std::string> WholeTerms = test::ReadBFile("b058360.txt");
  std::vector<TermCount> WholeKnown;
  for (std::int32_t N = 1; N <= 200; ++N)
    WholeKnown.push_back(ParseTermCount(WholeTerms.at(N)));
  for (const bool Strict : {false, true}) {
    const std::vector<TermCount> Known = Reference(Strict, 300);
    for (const Case& C : Cases)
      EXPECT_EQ(CountShared(1, 300, Strict, C.Processes, {}, C.RanksPerClass, C.Helpers), Known)
          << C.Processes << " processes, " << C.RanksPerClass << " a class"
          << (Strict ? ", strict" : "");
  }
  for (const Case& C : {Cases[0], Cases[2]})
    EXPECT_EQ(CountShared(1, 200, false, C.Processes, Whole, C.RanksPerClass, C.Helpers),
              WholeKnown)
        << C.Processes << " processes, whole sums";
}

} // namespace
} // namespace quorvel
