// The counting engine class by class: the terms of docs/b051908.txt and
// docs/b051907.txt (verified up to 1000) with every class of a group at
// once, one at a time, a few at a time and under a memory budget; less
// memory held one class at a time; a budget too small for one class
// refused before its stage; and processes (threads here) that own classes
// and exchange their states at group boundaries, some of them on one node
// that shares one table of completions.
#include "CountRequests.h"
#include "DocsBFiles.h"

#include "quorvel/Error.h"
#include "quorvel/count/SequenceCount.h"
#include "quorvel/count/SequenceCountDetail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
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
// They form nodes of the given sizes, in order, and the processes of a node
// share plain memory: a block asked for by the k-th call of each of them is
// made once, by the first to ask, and freed when all have released it.
class SharedMail {
public:
  explicit SharedMail(const std::vector<std::int32_t>& NodeSizes)
      : Mail(static_cast<std::size_t>(std::reduce(NodeSizes.begin(), NodeSizes.end()))),
        Gate(static_cast<std::ptrdiff_t>(Mail.size())) {
    for (const std::int32_t Size : NodeSizes)
      Nodes.push_back(std::make_unique<Node>(Size));
  }

  // What a node handed out: blocks made, and their bytes.
  struct Made {
    std::int32_t Blocks = 0;
    std::size_t Bytes = 0;
  };

private:
  struct Node {
    explicit Node(std::int32_t TheSize)
        : Size(TheSize), Gate(static_cast<std::ptrdiff_t>(TheSize), Combine{this}) {}
    // Once all have arrived: the flag of the phase, and a fresh one.
    struct Combine {
      Node* Of;
      void operator()() noexcept { Of->Result = Of->Pending.exchange(false); }
    };
    struct Held {
      void* Memory = nullptr;
      std::size_t Bytes = 0;
      std::int32_t Holders = 0;
    };
    std::int32_t Size;
    std::atomic<bool> Pending{false};
    bool Result = false;
    std::barrier<Combine> Gate;
    std::mutex Lock;
    // By the number of the call that asked for each block.
    std::map<std::int32_t, Held> Blocks;
    Made Total;
    bool Mismatch = false;
  };

public:
  class Member : public StateExchange {
  public:
    Member(SharedMail& TheShared, std::int32_t TheIndex) : Shared(TheShared), Index(TheIndex) {
      std::int32_t First = 0;
      for (const auto& N : Shared.Nodes) {
        if (Index < First + N->Size) {
          Mine = N.get();
          Local = Index - First;
          break;
        }
        First += N->Size;
      }
    }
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

    std::int32_t NodeProcesses() const override { return Mine->Size; }
    std::int32_t NodeProcess() const override { return Local; }
    void* ShareNodeBlock(std::size_t Bytes) override {
      std::lock_guard Lock(Mine->Lock);
      Node::Held& Block = Mine->Blocks[BlockCalls++];
      if (Block.Memory == nullptr) {
        Block.Memory = std::calloc(Bytes, 1);
        Block.Bytes = Bytes;
        ++Mine->Total.Blocks;
        Mine->Total.Bytes += Bytes;
      }
      Mine->Mismatch |= Block.Bytes != Bytes;
      ++Block.Holders;
      return Block.Memory;
    }
    void ReleaseNodeBlock(void* Memory) override {
      std::lock_guard Lock(Mine->Lock);
      for (auto At = Mine->Blocks.begin(); At != Mine->Blocks.end(); ++At)
        if (At->second.Memory == Memory && --At->second.Holders == 0) {
          std::free(Memory);
          Mine->Blocks.erase(At);
          return;
        }
    }
    bool NodeBarrier(bool Flag) override {
      if (Flag)
        Mine->Pending.store(true);
      Mine->Gate.arrive_and_wait();
      return Mine->Result;
    }

    std::int32_t Calls = 0;
    // The most words one process sent here in one exchange.
    std::size_t LargestReceived = 0;
    std::int32_t BlockCalls = 0;

  private:
    SharedMail& Shared;
    std::int32_t Index;
    Node* Mine = nullptr;
    std::int32_t Local = 0;
  };

  // The blocks each node made, and whether every one is released and was
  // asked for with the same size by all its processes.
  std::vector<Made> NodesMade() const {
    std::vector<Made> All;
    for (const auto& N : Nodes)
      All.push_back(N->Total);
    return All;
  }
  bool AllReleasedAlike() const {
    for (const auto& N : Nodes)
      if (!N->Blocks.empty() || N->Mismatch)
        return false;
    return true;
  }

private:
  std::vector<std::vector<std::vector<std::uint64_t>>> Mail;
  std::barrier<> Gate;
  std::vector<std::unique_ptr<Node>> Nodes;
};

struct Spread {
  std::vector<std::int32_t> NodeSizes;
  std::int32_t Threads = 2;
  // The first process that owns no class in any group, 0 for none.
  std::int32_t Helpers = 0;
};

SequenceRequest RequestFor(std::int32_t From, std::int32_t To, bool Strict,
                           const Question& Asked = {}) {
  return test::RequestFromTo(From, To, Asked, Strict, 1);
}

// The same request on every process; the terms of process 0, and the
// number of exchanges, which every process must make alike. Blocks, when
// given, receives what each node handed out, and Recounts each process's
// recounts one width up, under the knobs TinyCounts asks for. With
// Over.Helpers, the processes from Over.Helpers on own no class, and one
// of them at least must have been dealt states by its crew: more than the
// one word of a crew's round.
std::vector<TermCount> CountShared(const SequenceRequest& Asked, const Spread& Over,
                                   std::vector<SharedMail::Made>* Blocks = nullptr,
                                   std::vector<std::int32_t>* Recounts = nullptr) {
  SharedMail Shared(Over.NodeSizes);
  const auto Processes =
      static_cast<std::int32_t>(std::reduce(Over.NodeSizes.begin(), Over.NodeSizes.end()));
  std::vector<SharedMail::Member> Members;
  for (std::int32_t P = 0; P < Processes; ++P)
    Members.emplace_back(Shared, P);
  std::vector<std::vector<TermCount>> Terms(static_cast<std::size_t>(Processes));
  if (Recounts != nullptr)
    Recounts->assign(static_cast<std::size_t>(Processes), 0);
  {
    std::vector<std::jthread> Threads;
    for (std::int32_t P = 0; P < Processes; ++P)
      Threads.emplace_back([&, P] {
        SequenceRequest Request = Asked;
        Request.Jobs = Over.Threads;
        Request.Exchange = &Members[static_cast<std::size_t>(P)];
        detail::CountKnobs Knobs;
        if (Recounts != nullptr) {
          Knobs.TinyCounts = true;
          Knobs.Recounts = &(*Recounts)[static_cast<std::size_t>(P)];
        }
        const std::atomic<bool> Stop{false};
        detail::CountSequenceTuned(
            Request,
            [&](std::int32_t, TermCount Value) {
              Terms[static_cast<std::size_t>(P)].push_back(Value);
            },
            Stop, {}, Knobs);
      });
  }
  for (const SharedMail::Member& M : Members)
    EXPECT_EQ(M.Calls, Members.front().Calls);
  EXPECT_GT(Members.front().Calls, 0);
  if (Over.Helpers > 0) {
    EXPECT_TRUE(std::any_of(Members.begin() + Over.Helpers, Members.end(),
                            [](const SharedMail::Member& M) { return M.LargestReceived > 1; }))
        << "no process of a crew was dealt states";
  }
  EXPECT_TRUE(Shared.AllReleasedAlike());
  // A node of several processes makes one block for each table, which each
  // of them asks for; a process alone on its node asks for none.
  const std::vector<SharedMail::Made> Made = Shared.NodesMade();
  std::size_t First = 0;
  for (std::size_t N = 0; N < Made.size(); ++N) {
    const auto Size = static_cast<std::size_t>(Over.NodeSizes[N]);
    const std::int32_t Tables = Members[First].BlockCalls;
    for (std::size_t P = First; P < First + Size; ++P)
      EXPECT_EQ(Members[P].BlockCalls, Tables) << "process " << P;
    EXPECT_EQ(Made[N].Blocks, Tables) << "node " << N;
    EXPECT_EQ(Tables > 0, Size > 1) << "node " << N;
    First += Size;
  }
  if (Blocks != nullptr)
    *Blocks = Made;
  for (std::size_t P = 1; P < Terms.size(); ++P)
    for (const TermCount Value : Terms[P])
      EXPECT_TRUE(Value == 0) << "process " << P << " reported a term";
  return Terms.front();
}

std::vector<TermCount> CountAlone(const SequenceRequest& Asked) {
  SequenceRequest Request = Asked;
  Request.Jobs = 2;
  std::vector<TermCount> Terms;
  const std::atomic<bool> Stop{false};
  CountSequence(
      Request, [&](std::int32_t, TermCount Value) { Terms.push_back(Value); }, Stop);
  return Terms;
}

TEST(SequenceClasses, ProcessesThatOwnClassesGiveTheTermsOfOne) {
  for (const bool Strict : {false, true}) {
    const std::vector<TermCount> Known = Reference(Strict, 600);
    for (const std::int32_t Processes : {1, 2, 3, 4})
      EXPECT_EQ(CountShared(RequestFor(1, 300, Strict),
                            {std::vector<std::int32_t>(static_cast<std::size_t>(Processes), 1)}),
                std::vector<TermCount>(Known.begin(), Known.begin() + 300))
          << Processes << " processes" << (Strict ? ", strict" : "");
    EXPECT_EQ(CountShared(RequestFor(600, 600, Strict), {{1, 1, 1}}),
              std::vector<TermCount>{Known.back()});
  }
}

// Crews of processes that share classes through their residue shares,
// where more ranks per class are asked for (7 processes in 3 crews), for
// the sum 1 and for whole sums, whose numerators wrap, also with nodes
// that share their table. Helpers is the first process that owns no class
// in any group.
TEST(SequenceClasses, CrewsThatShareClassesGiveTheTermsOfOne) {
  struct Case {
    std::vector<std::int32_t> NodeSizes;
    std::int32_t RanksPerClass;
    std::int32_t Helpers;
  };
  const Case Cases[] = {{{1, 1, 1, 1, 1, 1, 1}, 2, 3},
                        {{1, 1}, 2, 1},
                        {{2, 2}, 2, 2},
                        {{1, 1, 1, 1, 1}, 2, 2},
                        {{4}, 4, 1}};
  Question Whole;
  Whole.Goal = ParseTarget("whole");
  const std::map<std::int32_t, std::string> WholeTerms = test::ReadBFile("b058360.txt");
  std::vector<TermCount> WholeKnown;
  for (std::int32_t N = 1; N <= 200; ++N)
    WholeKnown.push_back(ParseTermCount(WholeTerms.at(N)));
  for (const bool Strict : {false, true}) {
    const std::vector<TermCount> Known = Reference(Strict, 300);
    for (const Case& C : Cases) {
      SequenceRequest Request = RequestFor(1, 300, Strict);
      Request.RanksPerClass = C.RanksPerClass;
      EXPECT_EQ(CountShared(Request, {C.NodeSizes, 2, C.Helpers}), Known)
          << C.NodeSizes.size() << " nodes, " << C.RanksPerClass << " a class"
          << (Strict ? ", strict" : "");
    }
  }
  for (const Case& C : {Cases[0], Cases[2]}) {
    SequenceRequest Request = RequestFor(1, 200, false, Whole);
    Request.RanksPerClass = C.RanksPerClass;
    EXPECT_EQ(CountShared(Request, {C.NodeSizes, 2, C.Helpers}), WholeKnown)
        << C.NodeSizes.size() << " nodes, whole sums";
  }
}

// Nodes of several processes build one table of completions together in
// a block they share, each process completing its own states with it.
TEST(SequenceClasses, ProcessesOnANodeShareOneTable) {
  const Spread Spreads[] = {{{2, 2}, 2}, {{3}, 3}, {{1, 2}, 3}};
  for (const bool Strict : {false, true}) {
    const std::vector<TermCount> Known = Reference(Strict, 500);
    for (const Spread& Over : Spreads) {
      std::vector<SharedMail::Made> Made;
      EXPECT_EQ(CountShared(RequestFor(1, 250, Strict), Over, &Made),
                std::vector<TermCount>(Known.begin(), Known.begin() + 250))
          << Over.NodeSizes.size() << " nodes, " << Over.Threads << " threads"
          << (Strict ? ", strict" : "");
      for (std::size_t N = 0; N < Made.size(); ++N)
        EXPECT_EQ(Made[N].Bytes > 0, Over.NodeSizes[N] > 1) << "node " << N;
    }
    EXPECT_EQ(CountShared(RequestFor(500, 500, Strict), {{2, 2}, 3}),
              std::vector<TermCount>{Known.back()});
  }
}

// Cells of 8 bits overflow within 1 .. 400: whichever process's rows
// overflow, the node's barrier tells all of them, and every process counts
// again over wider cells in a new table, all in step.
TEST(SequenceClasses, ProcessesOnANodeWidenTheirSharedCellsTogether) {
  const std::vector<TermCount> Known = Reference(false, 400);
  for (const Spread& Over : {Spread{{2, 2}, 2}, Spread{{3}, 3}}) {
    std::vector<SharedMail::Made> Made;
    std::vector<std::int32_t> Recounts;
    EXPECT_EQ(CountShared(RequestFor(1, 400, false), Over, &Made, &Recounts), Known)
        << Over.NodeSizes.size() << " nodes";
    for (const std::int32_t Again : Recounts)
      EXPECT_GE(Again, 1);
    // The table of the first stage that overflowed and its recount's.
    for (const SharedMail::Made& Node : Made)
      EXPECT_GE(Node.Blocks, 2);
  }
}

// Whole sums, whose table's rows wrap, and another target, each against
// one process alone.
TEST(SequenceClasses, ProcessesOnANodeShareTheTableOfOtherTargets) {
  Question Whole;
  Whole.Goal.Kind = Target::Form::Whole;
  Question TwoThirds;
  TwoThirds.Goal = ParseTarget("2/3");
  for (const Question& Asked : {Whole, TwoThirds})
    for (const bool Strict : {false, true}) {
      const SequenceRequest Request = RequestFor(1, 160, Strict, Asked);
      const std::vector<TermCount> Alone = CountAlone(Request);
      for (const Spread& Over : {Spread{{2, 2}, 2}, Spread{{3}, 3}})
        EXPECT_EQ(CountShared(Request, Over), Alone)
            << TargetText(Asked.Goal) << ", " << Over.NodeSizes.size() << " nodes"
            << (Strict ? ", strict" : "");
    }
}

} // namespace
} // namespace quorvel
