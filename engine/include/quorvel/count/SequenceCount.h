// Sequence mode: the number of decompositions of every n in a range, counted
// without listing them, on several threads and, through a StateExchange,
// shared by several processes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "quorvel/Question.h"
#include "quorvel/UInt128.h"
#include "quorvel/count/StateExchange.h"

namespace quorvel {

// An exact count of decompositions of one n: the counting engine's one
// 128-bit count type, for its terms, its states' and its table's widest
// counts alike.
using TermCount = UInt128;

// Decimal text of a count, and its inverse; ParseTermCount raises
// quorvel::Error for text that is not a decimal count that fits.
std::string TermCountText(TermCount Value);
TermCount ParseTermCount(std::string_view Text);

// The largest n the sequence mode counts.
extern const std::int32_t MaxSequenceN;

// The most threads a front end starts for a count: the sequence mode reads
// the cores it may run on into a cpu_set_t, which holds this many
// (CPU_SETSIZE); threads beyond the cores only wait their turn.
inline constexpr std::int32_t MaxSequenceJobs = 1024;

// The order in which the count takes the parts of each level (the parts of
// one largest prime and one power of it). Every order builds each multiset
// once and leaves the same states at a level's end, but the states in
// between differ, and so does the work: a count in another order checks
// the default one's terms along other paths, also for the n beyond the
// search's reach.
enum class PartOrder {
  // Largest part first: the fewest states on the way, the cheapest.
  LargestFirst,
  // The largest part last, the others largest first: each level's tables
  // differ from the default's after every part, at about the same memory.
  LargestLast,
  // Smallest part first, the default's reverse, the check that changes
  // the most (measured: 1.5 times the instructions at n = 500, 3.2 times
  // the memory at 1500).
  SmallestFirst,
};

struct SequenceRequest {
  std::int32_t From = 1;
  std::int32_t To = 1;
  // Only decompositions whose parts are all different.
  bool Strict = false;
  // The reciprocal sum and the rules on the parts; the default is sum 1.
  // Every combination with Strict is counted exactly and none is refused:
  // each has an exact count, and every target ParseTarget accepts fits the
  // engine's widths (a target above n, or with a prime power in its
  // denominator that no part up to n holds, counts 0).
  Question Asked;
  // Worker threads, at least 1; used within one n as well as across n.
  std::int32_t Jobs = 1;
  // The bytes the count may hold at once, 0 for no bound: it then takes
  // every class of sums of a group at once. The address space of the
  // program, its threads and its tables; the tables of states are held to
  // what is left beside the others (see docs/sequences.md).
  std::uint64_t MemoryBudget = 0;
  // The order of each level's parts; every order gives the same terms.
  PartOrder Order = PartOrder::LargestFirst;
  // When set, the count is shared with other processes that make the same
  // request, each owning the classes OwnerOfClass gives it; only process 0
  // reports the terms (the others report zeros). Counts are then 128-bit
  // from the start, since a recount one width up would have to be agreed
  // by all.
  StateExchange* Exchange = nullptr;
  // With an exchange: how many processes share each class of sums at
  // least (CrewsOfGroup in StateExchange.h). 1, the default, gives each
  // class to one process; more deals each class's residue shares among
  // that many, at the cost of an exchange for each batch of classes (which
  // measured no saving of memory at n = 1500: docs/clusters.md).
  std::int32_t RanksPerClass = 1;
};

// What CountSequence reports while it works, always on the calling thread.
struct SequenceProgress {
  std::int32_t TermsDone = 0;
  std::int32_t TermsTotal = 0;
  // Estimated share of the whole request's work done so far, 0 .. 1.
  double WorkDone = 0;
};

// Counts every n from Request.From to Request.To. OnTerm(n, count) is called
// on the calling thread in increasing n, a block of n at a time: one run of
// the engine counts a block (reaching down about an eighth of its top) at
// once, and its terms follow as soon as it and every block before it are
// done. OnProgress, when given, is called on the calling thread at least
// every 250 ms while the request runs. Once Stop becomes true (it may be set
// from a signal handler), CountSequence returns within a fraction of a
// second without further OnTerm calls. An invalid request (From < 1, From >
// To, To > MaxSequenceN, Jobs < 1) raises quorvel::Error with the message
// the user sees. The range is counted in stages whose tops double; a stage that its
// MemoryBudget cannot hold (before it starts, or at the first class of sums
// that does not fit), and a stage that runs out of memory, raise
// quorvel::MemoryBudgetError (naming the n and what it needs) after the
// terms delivered before.
void CountSequence(const SequenceRequest& Request,
                   const std::function<void(std::int32_t N, TermCount Count)>& OnTerm,
                   const std::atomic<bool>& Stop,
                   const std::function<void(const SequenceProgress&)>& OnProgress = {});

// The budget of a count that names none (MemoryBudget 0 means no bound):
// three quarters of the memory available without swapping, or of the
// process's address-space or data limit where that is lower; 0 when neither
// is known.
std::uint64_t DefaultMemoryBudget();

// The full count for one n on the calling thread alone.
TermCount CountDecompositions(std::int32_t N, bool Strict);

} // namespace quorvel
