// The memory budget of a count for every target form and part rule: a
// budget that leaves the states half the room they take unbounded holds
// them to it and counts the same term; a budget that leaves them nothing
// is refused at the first class, one below what the table of completions
// and the threads take before the first term; and each refusal is a
// MemoryBudgetError naming the budget as it was given.
#include "plan/MemoryEstimate.h"
#include "plan/StagePlan.h"

#include "quorvel/Error.h"
#include "quorvel/count/SequenceCount.h"
#include "quorvel/count/SequenceCountDetail.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace detail::sequence;

constexpr std::int32_t Jobs = 2;

struct Member {
  const char* Goal;
  bool OddParts;
  std::int32_t N;
};

// Each unbounded in well under a second.
const Member Members[] = {
    {"whole", false, 300}, {"unit", false, 400}, {"2", false, 400}, {"1", true, 801}};

Question Asked(const Member& M) {
  return Question{ParseTarget(M.Goal), M.OddParts, false};
}

std::string Name(const Member& M) {
  return std::string("--target ") + M.Goal + (M.OddParts ? " --parts odd" : "") + " at " +
         std::to_string(M.N);
}

struct Outcome {
  std::vector<TermCount> Terms;
  std::int64_t PeakStateBytes = 0;
  std::optional<std::string> Refusal;
};

Outcome CountUnder(const Member& M, std::uint64_t Budget) {
  SequenceRequest Request;
  Request.From = M.N;
  Request.To = M.N;
  Request.Asked = Asked(M);
  Request.Jobs = Jobs;
  Request.MemoryBudget = Budget;
  Outcome Result;
  detail::CountKnobs Knobs;
  Knobs.PeakStateBytes = &Result.PeakStateBytes;
  const std::atomic<bool> Stop{false};
  try {
    detail::CountSequenceTuned(
        Request, [&](std::int32_t, TermCount Value) { Result.Terms.push_back(Value); }, Stop, {},
        Knobs);
  } catch (const MemoryBudgetError& Refused) {
    Result.Refusal = Refused.what();
  }
  return Result;
}

// What the count holds before its first state, with cells of 32 bits (as
// the first count of these n takes them), and the table alone.
std::int64_t BeforeStates(const Member& M) {
  return BytesBeforeStates(MakeStagePlan(M.N, false, true, Asked(M)).Table, 4, Jobs);
}
std::int64_t TableBytes(const Member& M) {
  return SmoothTableBytes(MakeStagePlan(M.N, false, true, Asked(M)).Table, 4);
}

std::string BudgetPrefix(const Member& M, std::uint64_t Budget) {
  return "The count for n = " + std::to_string(M.N) + " needs more memory than its budget of " +
         BudgetText(Budget) + ": its states of sums outgrew the ";
}

TEST(MemoryBudget, HalfTheRoomOfTheStatesHoldsThemForEveryForm) {
  for (const Member& M : Members) {
    const Outcome Free = CountUnder(M, 0);
    ASSERT_EQ(Free.Terms.size(), 1u) << Name(M);
    ASSERT_GT(Free.PeakStateBytes, 0) << Name(M);
    // The room, in the heap's bytes, whose rows are half the unbounded peak.
    const std::int64_t Room = Free.PeakStateBytes / 2 / 5 * 8 + 8;
    const auto Budget = static_cast<std::uint64_t>(BeforeStates(M) + Room);
    const Outcome Held = CountUnder(M, Budget);
    EXPECT_GT(Held.PeakStateBytes, 0) << Name(M);
    EXPECT_LE(Held.PeakStateBytes, MeteredRoom(Room)) << Name(M);
    EXPECT_FALSE(Held.Refusal) << *Held.Refusal;
    EXPECT_EQ(Held.Terms, Free.Terms) << Name(M);
  }
}

TEST(MemoryBudget, NoRoomForTheStatesIsRefusedAtTheFirstClass) {
  for (const Member& M : Members) {
    const auto Budget = static_cast<std::uint64_t>(BeforeStates(M) + 1);
    const Outcome Held = CountUnder(M, Budget);
    EXPECT_TRUE(Held.Terms.empty()) << Name(M);
    ASSERT_TRUE(Held.Refusal) << Name(M);
    EXPECT_EQ(*Held.Refusal, BudgetPrefix(M, Budget) + "1 byte that the table of completions (" +
                                 MemoryText(TableBytes(M)) + ") and " + std::to_string(Jobs) +
                                 " threads leave them; a larger budget, fewer jobs or more MPI "
                                 "ranks may help");
  }
}

TEST(MemoryBudget, ABudgetBelowWhatTheTableAndThreadsTakeIsRefusedBeforeTheStart) {
  for (const Member& M : Members) {
    const std::int64_t Needed = BeforeStates(M);
    const Outcome Held = CountUnder(M, static_cast<std::uint64_t>(Needed - 1));
    EXPECT_TRUE(Held.Terms.empty()) << Name(M);
    EXPECT_EQ(Held.PeakStateBytes, 0) << Name(M);
    ASSERT_TRUE(Held.Refusal) << Name(M);
    EXPECT_EQ(*Held.Refusal, "The count for n = " + std::to_string(M.N) + " needs at least " +
                                 MemoryText(Needed) +
                                 " of memory even with one class of sums at a time, more than "
                                 "its budget of " +
                                 BudgetText(static_cast<std::uint64_t>(Needed - 1)));
  }
}

TEST(MemoryBudget, ABudgetBelowOneMegabyteIsNamedAsGiven) {
  const struct {
    std::uint64_t Bytes;
    const char* Text;
  } Cases[] = {{1, "1 byte"},
               {1000, "1000 bytes"},
               {1024, "1K"},
               {1536, "1536 bytes"},
               {1023 * 1024, "1023K"},
               {1024 * 1024, "1M"},
               {std::uint64_t{220} << 20, "220M"},
               {std::uint64_t{10} << 30, "10.0G"}};
  for (const auto& Case : Cases)
    EXPECT_EQ(BudgetText(Case.Bytes), Case.Text) << Case.Bytes;
  // The sum 1, whose refusal before the start is an estimate.
  SequenceRequest Request;
  Request.From = 600;
  Request.To = 600;
  Request.Jobs = Jobs;
  const std::atomic<bool> Stop{false};
  for (const auto& Case : {Cases[0], Cases[2]}) {
    Request.MemoryBudget = Case.Bytes;
    try {
      CountSequence(
          Request, [](std::int32_t, TermCount) {}, Stop);
      ADD_FAILURE() << "no refusal for " << Case.Text;
    } catch (const MemoryBudgetError& Refused) {
      const std::string Message = Refused.what();
      EXPECT_TRUE(Message.starts_with("The count for n = 600 needs about ")) << Message;
      EXPECT_TRUE(Message.ends_with(std::string("more than its budget of ") + Case.Text))
          << Message;
    }
  }
}

} // namespace
} // namespace quorvel
