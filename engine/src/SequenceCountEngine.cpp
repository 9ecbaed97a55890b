// The sequence mode's counting engine.
//
// It counts the multisets of parts >= 2 whose reciprocals add up to exactly
// 1, by sum, without listing them and without any order. Every part belongs
// to the group of its largest prime factor, and the groups are taken from
// the largest prime down; within a group, the parts with the highest power
// of the prime come first. The state is the sum of the parts taken so far
// and their exact reciprocal sum r, and a table maps each state to the
// number of ways of reaching it. Once every part divisible by p^e is taken,
// no later part is, so a state whose r still has p^e in its denominator can
// never come to 1 and is dropped: this keeps only states whose denominators
// hold small primes. Every multiset is built exactly once, one group and
// part after the other, so the count is exact. The parts whose largest prime
// factor is 2 or 3 are not taken one by one: a table made once per request
// counts, for every sum and every reciprocal sum over the 3-smooth scale,
// the multisets of such parts, and each state left after the group of 5
// reads its completions from that table.
//
// What is cut, and why it loses nothing:
// - A part p^e*u (p not dividing u) can only be in a decomposition if its
//   p-part cancels. When no part divisible by p^(e+1) fits beside it, the
//   parts divisible by p^e (cofactors u_i) must have sum(1/u_i) = 0 mod p,
//   with sum(u_i) <= n/p^e; a small table over (cofactor sum, residue)
//   decides whether any such set contains u. Parts that fail are left out
//   before the start, repeatedly until nothing changes.
// - A state needs, for each prime power p^f exactly dividing the
//   denominator of 1 - r, a later part divisible by p^f, and one part
//   divisible by several of them is at least their sum: so the sum of these
//   prime powers must not exceed the sum still free. Also k parts of sum S
//   have reciprocal sum at least k^2/S >= 1/S, and, for distinct parts, at
//   most 1/2 + 1/3 + ... over as many parts as fit into S.
//
// The reciprocal sums are exact integers over a fixed scale per group: the
// least common multiple of every denominator a state can have there. After
// the groups of the primes above P, a denominator has no prime factor above
// P and divides lcm(1..n), so it divides the P-smooth part of lcm(1..n);
// for P^2 > n, where all parts are P*j with j < P and the larger groups
// left only denominators dividing lcm(1..n/P), it divides P*lcm(1..n/P).
// Adding a part is then one addition of scale/part, and a numerator never
// exceeds 1.5 times its scale before the test drops it. The scales stay
// below 2^63 up to n = 528 (the 23-smooth part of lcm(1..n) takes 23^2 from
// 529 on) and below 2^126 beyond 1000, so numerators are 64-bit
// where that suffices and 128-bit otherwise; every scale is checked against
// 2^126 when a request is prepared. Counts are 64-bit with overflow
// detection, over a table of 32-bit cells; should either overflow, the terms
// not yet reported are counted again with 64-bit cells, then with 128-bit
// counts and cells.
//
// One run of the groups for a largest sum B counts every n <= B at once,
// so a request is done in blocks of n, each run for its largest n, a block
// reaching down about an eighth of its top. The threads of a request work
// on one table of states together, pass by pass: adding a part x moves
// states from sum s to s + x only, so the sums fall into x chains (s mod x)
// that never meet, and the chains are shared out; a drop works on each sum
// alone, and the completion table is made the same way, by residue classes
// of its rows. Shards split the states: after the groups of the primes
// >= SplitPrime, a shard keeps the states whose hash in lowest terms (sum,
// numerator and denominator) falls to it. The counts are linear in the
// states, so the parts add up, and since a state with any completion to n
// is present in every run that reaches n, the part of each n that a shard
// counts does not depend on the range it was asked for. The states of
// different shards would have merged again in the later groups, so a shard
// does much of the work of the whole: shards spread a range over machines
// but speed up one n little.
//
// Memory: the completion table is allocated with (2^a * 3^b + 1) * (n + 1)
// cells of 4 bytes, 2^a and 3^b the largest powers <= n (125 MB for n =
// 500, 1.5 GB for n = 1000), of which only the rows ever reached become
// resident. The tables of states, shared by the threads, came to at most
// 55 MB for n = 500, 0.48 GB for n = 700 and 3.7 GB for n = 1000, growing
// two- to threefold every 100 n. So a(500) stays below 180 MB (measured at
// the peak: 111 MB on one core, 124 MB on 15), and a(1000), the largest n
// counted, below 5.3 GB (4.7 GB measured).
#include "quorvel/Error.h"
#include "quorvel/SequenceCount.h"
#include "quorvel/SequenceCountDetail.h"

#include "SequenceStateMap.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {

namespace detail {

namespace {

__extension__ typedef unsigned __int128 Wide;

// The groups of the primes from this one up run before the split into
// shards. Splitting after fewer groups leaves fewer, heavier states to deal
// and unbalanced shards (for n = 800 in four shards, 29 gave one shard
// nearly all the work); with 11, the four shards of n = 800 took 5.1 to
// 5.8 s each on 15 cores, against 6.3 s for the whole n.
constexpr std::int32_t SplitPrime = 11;

// What a run holds beside its tables: the plan, the threads' stacks.
constexpr std::int64_t FixedBytes = std::int64_t{64} << 20;

struct CountOverflow {};

constexpr std::int32_t CountTrailingZeros(Wide X) {
  const auto Low = static_cast<std::uint64_t>(X);
  return Low != 0 ? std::countr_zero(Low)
                  : 64 + std::countr_zero(static_cast<std::uint64_t>(X >> 64));
}

template <typename Unsigned> Unsigned GcdOf(Unsigned A, Unsigned B) {
  if (A == 0)
    return B;
  if (B == 0)
    return A;
  const std::int32_t Shift = std::min(CountTrailingZeros(A), CountTrailingZeros(B));
  A >>= CountTrailingZeros(A);
  do {
    B >>= CountTrailingZeros(B);
    if (A > B)
      std::swap(A, B);
    B -= A;
  } while (B != 0);
  return A << Shift;
}

// The inverse of an odd D modulo 2^bits, by Newton's iteration (each step
// doubles the number of correct low bits, starting from 3 for D*D = 1 mod 8).
template <typename Unsigned> Unsigned OddInverse(Unsigned D) {
  Unsigned X = D;
  for (std::int32_t I = 0; I < 7; ++I)
    X *= static_cast<Unsigned>(2 - D * X);
  return X;
}

// ---------------------------------------------------------------------------
// The plan: which parts, in which groups and levels, over which scales.

struct LevelPlan {
  std::int32_t Exponent = 0;
  std::vector<std::int32_t> Parts;
};

struct GroupPlan {
  std::int32_t Prime = 0;
  Wide Scale = 0;
  std::vector<LevelPlan> Levels;
  // The primes of Scale with their exponents, for the denominator cut.
  std::vector<std::int32_t> ScalePrimes;
  std::vector<std::int32_t> ScaleExponents;
};

struct Plan {
  std::int32_t Top = 0;
  bool Strict = false;
  // Whether parts and states that cannot reach 1 are left out early; only
  // the drop after each level is needed for exact counts.
  bool Cuts = true;
  // Largest prime first; only groups with parts, or whose prime can be in a
  // denominator, are present.
  std::vector<GroupPlan> Groups;
  // 2^a * 3^b, the scale of the 3-smooth table, and its parts.
  Wide SmoothScale = 1;
  std::vector<std::int32_t> SmoothParts;
  Wide LargestScale = 1;
};

std::vector<std::int32_t> LargestPrimeFactors(std::int32_t Top) {
  std::vector<std::int32_t> Largest(static_cast<std::size_t>(Top) + 1, 0);
  for (std::int32_t P = 2; P <= Top; ++P)
    if (Largest[static_cast<std::size_t>(P)] == 0)
      for (std::int32_t M = P; M <= Top; M += P)
        Largest[static_cast<std::size_t>(M)] = P;
  return Largest;
}

std::int32_t Valuation(std::int32_t X, std::int32_t P) {
  std::int32_t E = 0;
  while (X % P == 0) {
    X /= P;
    ++E;
  }
  return E;
}

std::int32_t ModularInverse(std::int32_t A, std::int32_t P) {
  // P is prime and small; Fermat would do as well.
  std::int64_t R = 1;
  std::int64_t Base = A % P;
  for (std::int32_t E = P - 2; E > 0; E >>= 1) {
    if (E & 1)
      R = R * Base % P;
    Base = Base * Base % P;
  }
  return static_cast<std::int32_t>(R);
}

// One pass of the p-adic cut over every prime power; returns whether a part
// was left out.
bool LeaveOutUncancellable(std::int32_t Top, std::vector<bool>& Usable,
                           const std::vector<std::int32_t>& Largest) {
  bool Changed = false;
  for (std::int32_t P = 2; P <= Top; ++P) {
    if (Largest[static_cast<std::size_t>(P)] != P)
      continue;
    for (std::int64_t Power = P; Power <= Top; Power *= P) {
      const auto Room = static_cast<std::int32_t>(Top / Power);
      std::vector<std::int32_t> Cofactors;
      for (std::int32_t U = 1; U <= Room; ++U)
        if (U % P != 0 && Usable[static_cast<std::size_t>(Power * U)])
          Cofactors.push_back(U);
      if (Cofactors.empty())
        continue;
      // Reach[T * P + R]: some multiset of cofactors has sum T and
      // sum(1/u) = R mod P.
      std::vector<char> Reach(static_cast<std::size_t>(Room + 1) * static_cast<std::size_t>(P), 0);
      Reach[0] = 1;
      for (const std::int32_t U : Cofactors) {
        const std::int32_t Inverse = ModularInverse(U, P);
        for (std::int32_t T = U; T <= Room; ++T)
          for (std::int32_t R = 0; R < P; ++R)
            if (Reach[static_cast<std::size_t>((T - U) * P + R)])
              Reach[static_cast<std::size_t>(T * P + (R + Inverse) % P)] = 1;
      }
      for (const std::int32_t U : Cofactors) {
        const std::int64_t Part = Power * U;
        // A part divisible by Power * P beside it lifts the cancellation to
        // a higher power; nothing is known then.
        if (Part + Power * P <= Top)
          continue;
        const std::int32_t Needed = (P - ModularInverse(U, P)) % P;
        bool Cancels = false;
        for (std::int32_t T = 0; T + U <= Room && !Cancels; ++T)
          Cancels = Reach[static_cast<std::size_t>(T * P + Needed)] != 0;
        if (!Cancels) {
          Usable[static_cast<std::size_t>(Part)] = false;
          Changed = true;
        }
      }
    }
  }
  return Changed;
}

Wide CheckedProduct(Wide A, Wide B) {
  Wide Product = 0;
  if (__builtin_mul_overflow(A, B, &Product) || Product > (Wide{1} << 126))
    throw Error("The scale of the reciprocal sums outgrows 126 bits");
  return Product;
}

// prod over primes p <= P of p^floor(log_p Top).
Wide SmoothPartOfLcm(std::int32_t Top, std::int32_t P, const std::vector<std::int32_t>& Largest) {
  Wide Scale = 1;
  for (std::int32_t Q = 2; Q <= std::min(P, Top); ++Q) {
    if (Largest[static_cast<std::size_t>(Q)] != Q)
      continue;
    std::int64_t Power = Q;
    while (Power * Q <= Top)
      Power *= Q;
    Scale = CheckedProduct(Scale, static_cast<Wide>(Power));
  }
  return Scale;
}

Plan MakePlan(std::int32_t Top, bool Strict, bool Cuts) {
  Plan Result;
  Result.Top = Top;
  Result.Strict = Strict;
  Result.Cuts = Cuts;
  const std::vector<std::int32_t> Largest = LargestPrimeFactors(Top);
  std::vector<bool> Usable(static_cast<std::size_t>(Top) + 1, true);
  Usable[0] = false;
  if (Top >= 1)
    Usable[1] = false;
  while (Cuts && LeaveOutUncancellable(Top, Usable, Largest)) {
  }
  // Highest[q]: the largest exponent of q in a part whose largest prime is
  // at least the group's, over the parts taken so far and in the group.
  std::vector<std::int32_t> Highest(static_cast<std::size_t>(Top) + 1, 0);
  for (std::int32_t P = Top; P >= 5; --P) {
    if (Largest[static_cast<std::size_t>(P)] != P)
      continue;
    for (std::int32_t X = P; X <= Top; X += P) {
      if (!Usable[static_cast<std::size_t>(X)] || Largest[static_cast<std::size_t>(X)] != P)
        continue;
      for (std::int32_t Rest = X; Rest > 1;) {
        const std::int32_t Q = Largest[static_cast<std::size_t>(Rest)];
        const std::int32_t E = Valuation(Rest, Q);
        for (std::int32_t I = 0; I < E; ++I)
          Rest /= Q;
        Highest[static_cast<std::size_t>(Q)] = std::max(Highest[static_cast<std::size_t>(Q)], E);
      }
    }
    GroupPlan Group;
    Group.Prime = P;
    bool InDenominators = false;
    std::int32_t MaxExponent = 0;
    for (std::int32_t X = P; X <= Top; X += P) {
      if (!Usable[static_cast<std::size_t>(X)])
        continue;
      if (Largest[static_cast<std::size_t>(X)] == P)
        MaxExponent = std::max(MaxExponent, Valuation(X, P));
      else
        InDenominators = true;
    }
    if (MaxExponent == 0 && !InDenominators)
      continue;
    for (std::int32_t E = MaxExponent; E >= 1; --E) {
      LevelPlan Level;
      Level.Exponent = E;
      for (std::int32_t X = Top; X >= P; --X)
        if (Usable[static_cast<std::size_t>(X)] && Largest[static_cast<std::size_t>(X)] == P &&
            Valuation(X, P) == E)
          Level.Parts.push_back(X);
      if (!Level.Parts.empty())
        Group.Levels.push_back(std::move(Level));
    }
    if (Group.Levels.empty())
      // Only the drop of the states with P in their denominator remains.
      Group.Levels.push_back(LevelPlan{1, {}});
    Group.Scale = 1;
    for (std::int32_t Q = 2; Q <= P; ++Q)
      for (std::int32_t E = 0; E < Highest[static_cast<std::size_t>(Q)]; ++E)
        Group.Scale = CheckedProduct(Group.Scale, static_cast<Wide>(Q));
    for (std::int32_t Q = 2; Q <= P; ++Q) {
      if (Largest[static_cast<std::size_t>(Q)] != Q || Group.Scale % static_cast<Wide>(Q) != 0)
        continue;
      std::int32_t E = 0;
      for (Wide Rest = Group.Scale; Rest % static_cast<Wide>(Q) == 0; Rest /= static_cast<Wide>(Q))
        ++E;
      Group.ScalePrimes.push_back(Q);
      Group.ScaleExponents.push_back(E);
    }
    Result.LargestScale = std::max(Result.LargestScale, Group.Scale);
    Result.Groups.push_back(std::move(Group));
  }
  Result.SmoothScale = SmoothPartOfLcm(Top, 3, Largest);
  for (std::int32_t X = 2; X <= Top; ++X)
    if (Usable[static_cast<std::size_t>(X)] && Largest[static_cast<std::size_t>(X)] <= 3)
      Result.SmoothParts.push_back(X);
  return Result;
}

// ---------------------------------------------------------------------------
// The 3-smooth table: Row(j)[s] = the number of multisets (sets, when
// strict) of 3-smooth parts with sum s and reciprocal sum j / SmoothScale.
// It is the one large allocation, (SmoothScale + 1) * (Top + 1) cells, so
// the cells are as narrow as the counts allow.

template <typename Cell> class SmoothTable {
public:
  explicit SmoothTable(const Plan& ThePlan)
      : PlanOf(ThePlan), Width(static_cast<std::size_t>(ThePlan.Top) + 1),
        Scale(static_cast<std::size_t>(ThePlan.SmoothScale)), Cells(ZeroCells((Scale + 1) * Width)),
        First(Scale + 1, Width) {
    Cells[0] = 1;
    First[0] = 0;
  }

  std::size_t PartCount() const { return PlanOf.SmoothParts.size(); }

  // Takes in part number Index for the rows of Worker's share; the parts
  // must be taken in order, each by every worker, one after the other.
  // Rows j and j - Scale/part are linked only within a residue class
  // modulo Scale/part, so each worker takes whole classes. False when the
  // counts outgrow the cells or Stop was seen.
  bool TakePart(std::size_t Index, std::size_t Worker, std::size_t Workers,
                const std::atomic<bool>& Stop) {
    const auto Part = static_cast<std::size_t>(PlanOf.SmoothParts[Index]);
    const std::size_t Step = Scale / Part;
    const std::size_t Top = Width - 1;
    Cell Carry = 0;
    for (std::size_t Class = Worker; Class < Step; Class += Workers) {
      if (Stop.load(std::memory_order_relaxed))
        return false;
      // Rows upwards add the part again and again; downwards at most once.
      const std::size_t Rows = (Scale - Class) / Step;
      for (std::size_t R = 1; R <= Rows; ++R) {
        const std::size_t J = Class + (PlanOf.Strict ? Rows + 1 - R : R) * Step;
        // Most rows are empty, and the others start late: a small
        // reciprocal sum needs a large sum of parts.
        const std::size_t Start = First[J - Step] + Part;
        if (Start > Top)
          continue;
        First[J] = std::min(First[J], Start);
        const Cell* __restrict From = &Cells[(J - Step) * Width];
        Cell* __restrict To = &Cells[J * Width];
        for (std::size_t S = Start; S <= Top; ++S) {
          const Cell Before = To[S];
          const Cell After = static_cast<Cell>(Before + From[S - Part]);
          Carry |= static_cast<Cell>(After < Before);
          To[S] = After;
        }
      }
    }
    return Carry == 0;
  }

  const Cell* Row(std::size_t Numerator) const { return &Cells[Numerator * Width]; }

  // The bytes of the rows in use, from their first sum on: the rest of the
  // allocation is never touched and takes no memory.
  std::int64_t ResidentBytes() const {
    std::int64_t Used = 0;
    for (const std::size_t Start : First)
      if (Start < Width)
        Used += static_cast<std::int64_t>(Width - Start);
    return Used * static_cast<std::int64_t>(sizeof(Cell));
  }

private:
  const Plan& PlanOf;
  std::size_t Width;
  std::size_t Scale;
  // Zeroed by the system page by page as rows are first used, not all at
  // once before the first part: the table reaches gigabytes.
  struct Release {
    void operator()(Cell* Cells) const { std::free(Cells); }
  };
  static std::unique_ptr<Cell[], Release> ZeroCells(std::size_t Count) {
    void* Memory = std::calloc(Count, sizeof(Cell));
    if (Memory == nullptr)
      throw std::bad_alloc();
    return std::unique_ptr<Cell[], Release>(static_cast<Cell*>(Memory));
  }

  std::unique_ptr<Cell[], Release> Cells;
  // The first sum with a count in each row; Width when it has none.
  std::vector<std::size_t> First;
};

// ---------------------------------------------------------------------------
// The groups, for one numerator type.

// Exact tests of divisibility by p^t, and the p-adic valuation capped at the
// scale's exponent.
template <typename Key> struct PrimeTest {
  std::int32_t Prime = 0;
  std::int32_t Exponent = 0;
  Key Inverse = 0;
  Key Limit = 0;
  // Prime^f for f = 0 .. Exponent.
  std::vector<std::int64_t> Powers;

  std::int32_t CappedValuation(Key X) const {
    if (X == 0)
      return Exponent;
    if (Prime == 2)
      return std::min(CountTrailingZeros(static_cast<Wide>(X)), Exponent);
    std::int32_t V = 0;
    while (V < Exponent) {
      const Key Quotient = static_cast<Key>(X * Inverse);
      if (Quotient > Limit)
        break;
      X = Quotient;
      ++V;
    }
    return V;
  }
};

template <typename Key> struct LevelSteps {
  std::int32_t Exponent = 0;
  std::vector<std::int32_t> Parts;
  // Scale / part, the numerator each part adds.
  std::vector<Key> Steps;
};

template <typename Key> struct GroupSteps {
  std::int32_t Prime = 0;
  Key Scale = 0;
  std::vector<LevelSteps<Key>> Levels;
  std::vector<PrimeTest<Key>> Primes;
  // Index of Prime in Primes.
  std::size_t OwnPrime = 0;
  // Numerators go to the next scale as Numerator / Divisor * Multiplier.
  Key NextDivisor = 1;
  Key NextMultiplier = 1;
  // floor(Scale / b): a rest 1 - r below 1/b cannot be filled with sum b.
  std::vector<Key> MinimalRest;
  // Scale times the largest reciprocal sum of distinct parts of sum <= b.
  std::vector<double> MaximalRest;
};

template <typename Key> struct Steps {
  std::vector<GroupSteps<Key>> Groups;
  // Index of the first group after the split.
  std::size_t SplitAt = 0;
  Key SmoothScale = 1;
  bool Cuts = true;
};

template <typename Key> Steps<Key> MakeSteps(const Plan& ThePlan) {
  Steps<Key> Result;
  const auto Top = static_cast<std::size_t>(ThePlan.Top);
  // The largest reciprocal sum of distinct parts >= 2 with sum <= b: at most
  // as many parts as 2 + 3 + ... fits into b, each reciprocal at most that
  // of the smallest ones.
  std::vector<double> MostForDistinct(Top + 1, 0.0);
  for (std::size_t B = 0; B <= Top; ++B) {
    double Sum = 0;
    std::size_t Used = 0;
    for (std::size_t X = 2; Used + X <= B; ++X) {
      Used += X;
      Sum += 1.0 / static_cast<double>(X);
    }
    MostForDistinct[B] = Sum * (1 + 1e-12) + 1e-15;
  }
  for (std::size_t G = 0; G < ThePlan.Groups.size(); ++G) {
    const GroupPlan& Group = ThePlan.Groups[G];
    GroupSteps<Key> S;
    S.Prime = Group.Prime;
    S.Scale = static_cast<Key>(Group.Scale);
    for (const LevelPlan& Level : Group.Levels) {
      LevelSteps<Key> L;
      L.Exponent = Level.Exponent;
      L.Parts = Level.Parts;
      for (const std::int32_t Part : Level.Parts)
        L.Steps.push_back(static_cast<Key>(Group.Scale / static_cast<Wide>(Part)));
      S.Levels.push_back(std::move(L));
    }
    for (std::size_t I = 0; I < Group.ScalePrimes.size(); ++I) {
      PrimeTest<Key> T;
      T.Prime = Group.ScalePrimes[I];
      T.Exponent = Group.ScaleExponents[I];
      if (T.Prime != 2) {
        T.Inverse = OddInverse(static_cast<Key>(T.Prime));
        T.Limit = static_cast<Key>(std::numeric_limits<Key>::max() / static_cast<Key>(T.Prime));
      }
      std::int64_t Power = 1;
      for (std::int32_t F = 0; F <= T.Exponent; ++F, Power *= T.Prime)
        T.Powers.push_back(Power);
      if (T.Prime == Group.Prime)
        S.OwnPrime = I;
      S.Primes.push_back(std::move(T));
    }
    const Wide Next =
        G + 1 < ThePlan.Groups.size() ? ThePlan.Groups[G + 1].Scale : ThePlan.SmoothScale;
    const Wide Common = GcdOf<Wide>(Group.Scale, Next);
    S.NextDivisor = static_cast<Key>(Group.Scale / Common);
    S.NextMultiplier = static_cast<Key>(Next / Common);
    S.MinimalRest.assign(Top + 1, 0);
    S.MaximalRest.assign(Top + 1, 0.0);
    for (std::size_t B = 1; B <= Top; ++B) {
      S.MinimalRest[B] = static_cast<Key>(S.Scale / static_cast<Key>(B));
      S.MaximalRest[B] = ThePlan.Strict ? MostForDistinct[B] * static_cast<double>(S.Scale)
                                        : std::numeric_limits<double>::infinity();
    }
    if (Group.Prime >= SplitPrime)
      Result.SplitAt = G + 1;
    Result.Groups.push_back(std::move(S));
  }
  Result.SmoothScale = static_cast<Key>(ThePlan.SmoothScale);
  Result.Cuts = ThePlan.Cuts;
  return Result;
}

// ---------------------------------------------------------------------------
// The split of the states after the largest groups.

std::uint64_t Mix(std::uint64_t X) {
  X ^= X >> 30;
  X *= 0xBF58476D1CE4E5B9ULL;
  X ^= X >> 27;
  X *= 0x94D049BB133111EBULL;
  X ^= X >> 31;
  return X;
}

// A hash of the state in lowest terms, so that it does not depend on the
// scale, which depends on the largest n of the request.
template <typename Key> std::uint64_t StateHash(std::int32_t Sum, Key Numerator, Key Scale) {
  const Key Common = GcdOf<Key>(Numerator, Scale);
  const Wide Num = static_cast<Wide>(Numerator / Common);
  const Wide Den = static_cast<Wide>(Scale / Common);
  std::uint64_t H = Mix(static_cast<std::uint64_t>(Sum) + std::uint64_t{0x9E3779B97F4A7C15});
  H = Mix(H ^ static_cast<std::uint64_t>(Num));
  H = Mix(H ^ static_cast<std::uint64_t>(Num >> 64));
  H = Mix(H ^ static_cast<std::uint64_t>(Den));
  H = Mix(H ^ static_cast<std::uint64_t>(Den >> 64));
  return H;
}

// ---------------------------------------------------------------------------
// A team of threads that run one table of states together, pass by pass.

class Team {
public:
  Team(std::size_t TheSize, const std::atomic<bool>& TheAbort) : Size(TheSize), Abort(TheAbort) {}

  const std::size_t Size;

  // The next unit of work of the current pass; at least the pass's number
  // of units once they are all taken.
  std::size_t Take() { return Next.fetch_add(1, std::memory_order_relaxed); }

  // Whether the team should stop: a stop request or a failure. Only a hint
  // within a pass; Sync gives every member the same answer.
  bool Halting() const {
    return Abort.load(std::memory_order_relaxed) || Failed.load(std::memory_order_relaxed);
  }

  // Ends the pass for this member once every member has ended it; false
  // when the team is to stop, the same for every member.
  bool Sync() {
    std::unique_lock Lock(Mutex);
    if (Broken)
      return false;
    const std::uint64_t Mine = Generation.load(std::memory_order_relaxed);
    if (++Arrived == Size) {
      // The last to arrive starts the next pass with its first unit and
      // decides for all whether there is one.
      Arrived = 0;
      Next.store(0, std::memory_order_relaxed);
      Halt = Halting();
      Generation.store(Mine + 1, std::memory_order_release);
      Lock.unlock();
      Passed.notify_all();
      return !Halt;
    }
    // Passes are short when the table is small, so a member spins a little
    // before it sleeps.
    Lock.unlock();
    for (std::int32_t Spin = 0; Spin < 4000; ++Spin) {
      if (Generation.load(std::memory_order_acquire) != Mine)
        break;
      std::this_thread::yield();
    }
    Lock.lock();
    Passed.wait(Lock, [&] { return Generation.load(std::memory_order_relaxed) != Mine; });
    return !Halt;
  }

  // Ends the current pass for the members waiting in it, and every later
  // Sync at once, all answering false.
  void Break() {
    {
      std::lock_guard Lock(Mutex);
      Broken = true;
      Halt = true;
      Generation.fetch_add(1, std::memory_order_release);
    }
    Passed.notify_all();
  }

  void Fail(std::exception_ptr Error) {
    std::lock_guard Lock(Mutex);
    if (!Failure)
      Failure = Error;
    Failed.store(true);
  }

  std::exception_ptr TakeFailure() {
    std::lock_guard Lock(Mutex);
    return std::exchange(Failure, nullptr);
  }

private:
  const std::atomic<bool>& Abort;
  std::atomic<std::size_t> Next{0};
  std::atomic<bool> Failed{false};
  // Guarded by Mutex: the members arrived at the current pass's end, the
  // decision to stop, and the failure.
  std::mutex Mutex;
  std::condition_variable Passed;
  std::atomic<std::uint64_t> Generation{0};
  std::size_t Arrived = 0;
  bool Halt = false;
  bool Broken = false;
  std::exception_ptr Failure;
};

// ---------------------------------------------------------------------------
// What a run will hold, estimated before it starts.

// The bytes of the rows of the 3-smooth table that come into use: each row
// from the least sum that reaches its reciprocal sum on, found as the table
// finds it but without the counts.
std::int64_t SmoothTableBytes(const Plan& ThePlan, std::size_t CellBytes) {
  const auto Width = static_cast<std::size_t>(ThePlan.Top) + 1;
  const auto Scale = static_cast<std::size_t>(ThePlan.SmoothScale);
  std::vector<std::size_t> First(Scale + 1, Width);
  First[0] = 0;
  for (const std::int32_t TakenPart : ThePlan.SmoothParts) {
    const auto Part = static_cast<std::size_t>(TakenPart);
    const std::size_t Step = Scale / Part;
    for (std::size_t Class = 0; Class < Step; ++Class) {
      const std::size_t Rows = (Scale - Class) / Step;
      for (std::size_t R = 1; R <= Rows; ++R) {
        const std::size_t J = Class + (ThePlan.Strict ? Rows + 1 - R : R) * Step;
        First[J] = std::min(First[J], First[J - Step] + Part);
      }
    }
  }
  std::int64_t Cells = 0;
  for (const std::size_t Start : First)
    if (Start < Width)
      Cells += static_cast<std::int64_t>(Width - Start);
  return Cells * static_cast<std::int64_t>(CellBytes);
}

// The most the states of one class add to the tables, in the group where
// they are largest (11 up to n = 1000, 13 beyond). Fitted to runs one class
// at a time with 16-byte slots: 250 MB at n = 1000 (80 MB when strict),
// growing about 1.75 times per 100 n from 600 on.
std::int64_t ClassBytesEstimate(std::int32_t N, bool Strict, std::size_t SlotBytes) {
  const double AtThousand = Strict ? 80e6 : 250e6;
  const double Bytes =
      AtThousand * std::pow(1.75, (N - 1000) / 100.0) * static_cast<double>(SlotBytes) / 16.0;
  return static_cast<std::int64_t>(Bytes) + 1;
}

// A run holds, beside the table and the class it works on, the states of
// the other classes of the group, and the allocator keeps what the freed
// maps of the class before took: one class at a time, n = 1000 peaked at
// 0.87G (0.42G of it in states, 0.1G in the table) with 0.25G per class.
// So a run needs the table and about 3.5 classes; a budget leaves the room
// of one class to the allocator.
std::int64_t OneClassRunBytes(const Plan& ThePlan, std::size_t SlotBytes, std::size_t CellBytes) {
  return FixedBytes + SmoothTableBytes(ThePlan, CellBytes) +
         ClassBytesEstimate(ThePlan.Top, ThePlan.Strict, SlotBytes) * 7 / 2;
}

std::string MemoryText(std::int64_t Bytes) {
  const double Giga = static_cast<double>(Bytes) / static_cast<double>(std::int64_t{1} << 30);
  char Text[32];
  if (Giga >= 1)
    std::snprintf(Text, sizeof Text, "%.1fG", Giga);
  else
    std::snprintf(Text, sizeof Text, "%.0fM", std::max(1.0, Giga * 1024));
  return Text;
}

// How many classes of sums a run holds at once: ClassesAtOnce when it is
// set (for tests), else as many as StateBytes leaves room for, else all.
struct ClassBudget {
  std::int64_t StateBytes = 0;
  std::size_t ClassesAtOnce = 0;
  // What one class is expected to add, until a class of the group shows it.
  std::int64_t ClassEstimate = 0;
};

// The table of states of one run, a map per sum, worked on by a team: every
// member calls the same functions in the same order. Adding a part x moves
// states from sum s to s + x only, so the sums fall into x chains (s mod x)
// that never meet, and each chain is one unit of work; a drop works on one
// sum at a time.
template <typename Key, typename Count> class StateRun {
public:
  using Map = StateMap<Key, Count>;

  // GroupsDone counts the groups done, for the progress report.
  StateRun(const Steps<Key>& TheSteps, bool IsStrict, std::int32_t TheHighest,
           std::atomic<std::size_t>& TheGroupsDone, const ClassBudget& TheBudget)
      : AllSteps(TheSteps), Strict(IsStrict), Highest(TheHighest), GroupsDone(TheGroupsDone),
        Budget(TheBudget), Everything{1, {0}} {
    Buckets.reserve(static_cast<std::size_t>(TheHighest) + 1);
    for (std::int32_t S = 0; S <= TheHighest; ++S)
      Buckets.emplace_back(&Meter);
  }

  // The most the tables held at once during the run.
  std::int64_t PeakBytes() const { return Meter.HighestBytes(); }
  // The most that the states of one class added to the tables.
  std::int64_t ClassBytes() const { return LargestClassBytes; }

  void AddState(std::int32_t Sum, Key Numerator, Count Value) {
    if (!Buckets[static_cast<std::size_t>(Sum)].Add(Numerator, Value))
      throw CountOverflow{};
  }

  // Runs the groups First .. Last - 1, each class by class; false when the
  // team stops. The leader, one member, chooses the classes of each batch.
  bool RunGroups(std::size_t First, std::size_t Last, Team& Members, bool Leader) {
    for (std::size_t G = First; G < Last; ++G) {
      const GroupSteps<Key>& Group = AllSteps.Groups[G];
      if (Leader)
        Guarded(Members, [&] { PlanClasses(Group.Prime); });
      for (;;) {
        if (Leader)
          Guarded(Members, [&] { ChooseBatch(Group.Prime); });
        if (!Members.Sync())
          return false;
        if (Batch.Residues.empty()) {
          // The leader changes Batch for the next group only once every
          // member has seen that this one is done.
          if (!Members.Sync())
            return false;
          break;
        }
        for (std::size_t L = 0; L < Group.Levels.size(); ++L) {
          const LevelSteps<Key>& Level = Group.Levels[L];
          for (std::size_t I = 0; I < Level.Parts.size(); ++I) {
            Guarded(Members,
                    [&] { AddPart(Group.Scale, Level.Parts[I], Level.Steps[I], Batch, Members); });
            if (!Members.Sync())
              return false;
          }
          const bool LastLevel = L + 1 == Group.Levels.size();
          Guarded(Members, [&] {
            Rebuild(Batch, Members, [&](std::int64_t Free, Key Numerator) {
              if (!Viable(Group, Level.Exponent, Numerator, Free))
                return Map::Empty;
              return LastLevel ? Numerator / Group.NextDivisor * Group.NextMultiplier : Numerator;
            });
          });
          if (!Members.Sync())
            return false;
        }
        if (Leader)
          LearnFromBatch();
      }
      GroupsDone.store(G + 1, std::memory_order_relaxed);
    }
    return true;
  }

  // Keeps only the states of one shard; false when the team stops.
  bool KeepShard(std::uint64_t Shards, std::uint64_t Own, Key Scale, Team& Members) {
    Guarded(Members, [&] {
      RebuildWithSum(Everything, Members, [&](std::int32_t Sum, Key Numerator) {
        return StateHash(Sum, Numerator, Scale) % Shards == Own ? Numerator : Map::Empty;
      });
    });
    return Members.Sync();
  }

  // Adds every state's completions from the 3-smooth table to Totals[n -
  // Lowest] for n = Lowest .. Highest, this member's share of the states.
  template <typename Cell>
  void Complete(const SmoothTable<Cell>& Table, std::int32_t Lowest, std::vector<Wide>& Totals,
                Team& Members) {
    const Key Scale = AllSteps.SmoothScale;
    Guarded(Members, [&] {
      for (std::size_t S = Members.Take(); S < Buckets.size() && !Members.Halting();
           S = Members.Take()) {
        const auto Sum = static_cast<std::int32_t>(S);
        const std::int32_t From = std::max(Lowest, Sum);
        bool Overflow = false;
        Buckets[S].ForEach([&](Key Numerator, Count Value) {
          const Cell* Row = Table.Row(static_cast<std::size_t>(Scale - Numerator));
          for (std::int32_t N = From; N <= Highest; ++N) {
            const Cell Ways = Row[N - Sum];
            if (Ways == 0)
              continue;
            Wide Product = 0;
            Overflow |=
                __builtin_mul_overflow(static_cast<Wide>(Value), static_cast<Wide>(Ways), &Product);
            Overflow |=
                __builtin_add_overflow(Totals[static_cast<std::size_t>(N - Lowest)], Product,
                                       &Totals[static_cast<std::size_t>(N - Lowest)]);
          }
        });
        if (Overflow)
          throw CountOverflow{};
      }
    });
  }

private:
  // Runs Work, handing whatever it throws to the team instead of leaving
  // the pass: every member must reach the end of every pass.
  template <typename Body> static void Guarded(Team& Members, Body&& Work) {
    try {
      Work();
    } catch (...) {
      Members.Fail(std::current_exception());
    }
  }

  // Sums modulo Modulus in Residues: the classes of one batch.
  struct ClassSet {
    std::int32_t Modulus = 1;
    std::vector<std::int32_t> Residues;

    // The Unit-th of the sums below End that lie in these classes, in
    // steps of Modulus, the classes taking turns; End when there is none.
    std::size_t Member(std::size_t Unit, std::size_t Rounds, std::size_t End) const {
      const std::size_t K = Residues.size();
      if (Unit >= K * Rounds)
        return End;
      const std::size_t At = static_cast<std::size_t>(Residues[Unit % K]) +
                             Unit / K * static_cast<std::size_t>(Modulus);
      return std::min(At, End);
    }
  };

  // The classes of the group's prime that hold states, largest sums first
  // (the heaviest classes go first, while the least is known about them).
  void PlanClasses(std::int32_t Prime) {
    Pending.clear();
    PerClassBytes = 0;
    std::vector<char> Held(static_cast<std::size_t>(Prime), 0);
    for (std::size_t S = 0; S < Buckets.size(); ++S)
      if (!Buckets[S].IsEmpty())
        Held[S % static_cast<std::size_t>(Prime)] = 1;
    for (std::int32_t C = 0; C < Prime; ++C)
      if (Held[static_cast<std::size_t>(C)])
        Pending.push_back(C);
  }

  // Every pending class at once without a budget; with one, a single class
  // first, then as many as the most that one class of this group took
  // leaves room for.
  void ChooseBatch(std::int32_t Prime) {
    Batch.Modulus = Prime;
    Batch.Residues.clear();
    std::size_t Take = Pending.size();
    if (Budget.ClassesAtOnce > 0) {
      Take = std::min(Take, Budget.ClassesAtOnce);
    } else if (Budget.StateBytes > 0 && Take > 0) {
      const std::int64_t Room = Budget.StateBytes - Meter.Bytes();
      // A map doubles as it grows, and the next classes may be larger.
      const std::int64_t Known = PerClassBytes > 0 ? PerClassBytes : Budget.ClassEstimate;
      const std::int64_t Each = Known + Known / 4;
      const std::int64_t Fits = Each > 0 ? Room / Each : 1;
      Take = std::clamp<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(Fits, 1)), 1,
                                     Take);
    }
    for (std::size_t I = 0; I < Take; ++I) {
      Batch.Residues.push_back(Pending.back());
      Pending.pop_back();
    }
    BatchStartBytes = Meter.Bytes();
    Meter.Restart();
  }

  void LearnFromBatch() {
    if (Batch.Residues.empty())
      return;
    // The allocator keeps the freed tables of the batch in its arenas
    // (about 1 GB more at n = 1000) unless told to give them back.
    malloc_trim(0);
    const std::int64_t Grown = Meter.PeakBytes() - BatchStartBytes;
    PerClassBytes =
        std::max(PerClassBytes, Grown / static_cast<std::int64_t>(Batch.Residues.size()));
    LargestClassBytes = std::max(LargestClassBytes, PerClassBytes);
  }

  // One more kind of part, for the sums of Classes: any number of copies,
  // or at most one when strict. Part is a multiple of Classes.Modulus.
  void AddPart(Key Scale, std::int32_t Part, Key Step, const ClassSet& Classes, Team& Members) {
    const std::int32_t Last = Highest - Part;
    if (Last < 0)
      return;
    const auto Chains = static_cast<std::size_t>(std::min(Part, Last + 1));
    const auto Rounds = static_cast<std::size_t>(Part / Classes.Modulus);
    for (std::size_t Unit = Members.Take(); !Members.Halting(); Unit = Members.Take()) {
      const std::size_t Chain = Classes.Member(Unit, Rounds, Chains);
      if (Chain >= Chains) {
        if (Unit >= Classes.Residues.size() * Rounds)
          break;
        continue;
      }
      const auto Start = static_cast<std::int32_t>(Chain);
      const std::int32_t Length = (Last - Start) / Part + 1;
      for (std::int32_t I = 0; I < Length; ++I) {
        // Upwards a state meets its own new copies again; downwards not.
        const std::int32_t S = Start + (Strict ? Length - 1 - I : I) * Part;
        const Map& From = Buckets[static_cast<std::size_t>(S)];
        if (From.IsEmpty())
          continue;
        if (Members.Halting())
          return;
        Map& To = Buckets[static_cast<std::size_t>(S + Part)];
        bool Fits = true;
        From.ForEach([&](Key Numerator, Count Value) {
          const Key Next = Numerator + Step;
          if (Next <= Scale)
            Fits &= To.Add(Next, Value);
        });
        if (!Fits)
          throw CountOverflow{};
      }
    }
  }

  // Replaces the numerator of every state of Classes by Change(free sum,
  // numerator), and drops the states for which it gives Map::Empty.
  template <typename Changer>
  void Rebuild(const ClassSet& Classes, Team& Members, Changer&& Change) {
    RebuildWithSum(Classes, Members, [&](std::int32_t Sum, Key Numerator) {
      return Change(static_cast<std::int64_t>(Highest) - Sum, Numerator);
    });
  }

  template <typename Changer>
  void RebuildWithSum(const ClassSet& Classes, Team& Members, Changer&& Change) {
    Map Kept(&Meter);
    const std::size_t End = Buckets.size();
    const std::size_t Rounds = (End + static_cast<std::size_t>(Classes.Modulus) - 1) /
                               static_cast<std::size_t>(Classes.Modulus);
    for (std::size_t Unit = Members.Take(); !Members.Halting(); Unit = Members.Take()) {
      const std::size_t S = Classes.Member(Unit, Rounds, End);
      if (S >= End) {
        if (Unit >= Classes.Residues.size() * Rounds)
          break;
        continue;
      }
      Map& Bucket = Buckets[S];
      if (Bucket.IsEmpty())
        continue;
      bool Fits = true;
      Bucket.ForEach([&](Key Numerator, Count Value) {
        const Key Changed = Change(static_cast<std::int32_t>(S), Numerator);
        if (Changed != Map::Empty)
          Fits &= Kept.Add(Changed, Value);
      });
      if (!Fits)
        throw CountOverflow{};
      Bucket.Swap(Kept);
      Kept.Clear();
    }
  }

  bool Viable(const GroupSteps<Key>& Group, std::int32_t Exponent, Key Numerator,
              std::int64_t Free) const {
    if (Numerator == Group.Scale)
      return true;
    std::int64_t Needed = 0;
    for (std::size_t I = 0; I < Group.Primes.size(); ++I) {
      const PrimeTest<Key>& T = Group.Primes[I];
      const std::int32_t Left = T.Exponent - T.CappedValuation(Numerator);
      if (I == Group.OwnPrime && Left >= Exponent)
        return false;
      if (Left > 0)
        Needed += T.Powers[static_cast<std::size_t>(Left)];
    }
    if (!AllSteps.Cuts)
      return true;
    if (Needed > Free || Free < 2)
      return false;
    const Key Rest = Group.Scale - Numerator;
    const auto B = static_cast<std::size_t>(Free);
    return Rest >= Group.MinimalRest[B] && static_cast<double>(Rest) <= Group.MaximalRest[B];
  }

  const Steps<Key>& AllSteps;
  bool Strict;
  std::int32_t Highest;
  std::atomic<std::size_t>& GroupsDone;
  const ClassBudget& Budget;
  MemoryMeter Meter;
  std::vector<Map> Buckets;
  // Every sum, for the passes that do not go class by class.
  const ClassSet Everything;
  // The leader's choice, read by every member after the next Sync.
  ClassSet Batch;
  std::vector<std::int32_t> Pending;
  std::int64_t PerClassBytes = 0;
  std::int64_t LargestClassBytes = 0;
  std::int64_t BatchStartBytes = 0;
};

// ---------------------------------------------------------------------------
// A request: blocks of n, each run for its largest n, on Jobs threads.

struct Block {
  std::int32_t Lowest = 0;
  std::int32_t Highest = 0;
};

// Blocks from From to To. One run for the block's largest n counts the whole
// block, and the work grows steeply with n, so a block reaches down about
// an eighth of its top: the lower n of a block cost little extra, and the
// terms still come out in steps.
std::vector<Block> MakeBlocks(std::int32_t From, std::int32_t To) {
  std::vector<Block> Down;
  for (std::int32_t Hi = To; Hi >= From;) {
    const std::int32_t Width = std::max(12, Hi / 8);
    const std::int32_t Lo = std::max(From, Hi - Width + 1);
    Down.push_back({Lo, Hi});
    Hi = Lo - 1;
  }
  std::reverse(Down.begin(), Down.end());
  return Down;
}

// The estimated share of a block in the work, for the progress report; the
// time for one n doubled about every 80 n between 300 and 1000.
double BlockWeight(const Block& B) {
  return std::exp2(static_cast<double>(B.Highest) / 80.0);
}

template <typename Key, typename Count, typename Cell> class RequestRun {
public:
  RequestRun(const SequenceRequest& TheRequest, const Plan& ThePlan, std::int32_t TheFrom,
             const std::atomic<bool>& TheStop, std::size_t Threads, std::size_t ClassesAtOnce)
      : Request(TheRequest), PlanOf(ThePlan), AllSteps(MakeSteps<Key>(ThePlan)), Stop(TheStop),
        Blocks(MakeBlocks(TheFrom, TheRequest.To)), States(Blocks.size()), Members(Threads, Abort) {
    Budget.ClassesAtOnce = ClassesAtOnce;
    Budget.ClassEstimate =
        ClassBytesEstimate(ThePlan.Top, ThePlan.Strict, StateMap<Key, Count>::BytesPerSlot);
    for (const Block& B : Blocks)
      TotalWeight += BlockWeight(B);
  }

  // The team on Jobs threads, while the calling thread hands out the terms
  // and the progress and watches Stop.
  void Execute(const std::function<void(std::int32_t, TermCount)>& OnTerm,
               const std::function<void(const SequenceProgress&)>& OnProgress) {
    using Clock = std::chrono::steady_clock;
    const auto ProgressInterval = std::chrono::milliseconds(200);
    auto LastProgress = Clock::now();
    {
      std::vector<std::jthread> Workers;
      // Whatever leaves this scope, the workers stop and are joined first.
      struct Joiner {
        std::atomic<bool>& Abort;
        Team& Members;
        std::vector<std::jthread>& Threads;
        ~Joiner() {
          Abort.store(true);
          // Also frees the members that wait for one that never started.
          Members.Break();
          for (std::jthread& T : Threads)
            T.join();
        }
      } JoinAll{Abort, Members, Workers};
      try {
        for (std::size_t W = 0; W < Members.Size; ++W)
          Workers.emplace_back([this, W] { Work(W); });
      } catch (const std::system_error&) {
        throw Error("Unable to start " + std::to_string(Members.Size) + " worker threads");
      }
      std::size_t Handed = 0;
      std::unique_lock Lock(Mutex);
      while (!Stop.load()) {
        while (Handed < Blocks.size() && States[Handed].Done && !Stop.load()) {
          const Block B = Blocks[Handed];
          const std::vector<Wide> Totals = std::move(States[Handed].Totals);
          ++Handed;
          Lock.unlock();
          for (std::int32_t N = B.Lowest; N <= B.Highest && !Stop.load(); ++N) {
            OnTerm(N, Totals[static_cast<std::size_t>(N - B.Lowest)]);
            ++TermsDone;
          }
          Lock.lock();
        }
        // A team that finished before the last block has failed or seen
        // the stop.
        if (Handed == Blocks.size() || Finished == Members.Size)
          break;
        if (Clock::now() - LastProgress >= ProgressInterval) {
          const SequenceProgress P = Progress();
          Lock.unlock();
          OnProgress(P);
          LastProgress = Clock::now();
          Lock.lock();
        }
        Progressed.wait_for(Lock, std::chrono::milliseconds(20));
      }
    }
    if (const std::exception_ptr Failure = Members.TakeFailure())
      std::rethrow_exception(Failure);
  }

  // The team of one on the calling thread, for a single count.
  void ExecuteHere(const std::function<void(std::int32_t, TermCount)>& OnTerm) {
    Work(0);
    if (const std::exception_ptr Failure = Members.TakeFailure())
      std::rethrow_exception(Failure);
    for (std::size_t I = 0; I < Blocks.size(); ++I)
      for (std::int32_t N = Blocks[I].Lowest; N <= Blocks[I].Highest; ++N) {
        OnTerm(N, States[I].Totals[static_cast<std::size_t>(N - Blocks[I].Lowest)]);
        ++TermsDone;
      }
  }

  std::int32_t Delivered() const { return TermsDone; }
  std::int64_t PeakBytes() const { return PeakStateBytes; }

private:
  struct BlockState {
    bool Done = false;
    std::vector<Wide> Totals;
  };

  SequenceProgress Progress() const {
    SequenceProgress P;
    P.TermsDone = TermsDone;
    P.TermsTotal = Request.To - Request.From + 1;
    double Done = 0;
    for (std::size_t I = 0; I < Blocks.size(); ++I) {
      double Share = 0;
      if (States[I].Done)
        Share = 1;
      else if (I == Current && !AllSteps.Groups.empty())
        Share = static_cast<double>(CurrentGroups.load(std::memory_order_relaxed)) /
                static_cast<double>(AllSteps.Groups.size() + 1);
      Done += Share * BlockWeight(Blocks[I]);
    }
    // The table comes first; a fifth of the work is a rough guess at its
    // share.
    const double TableDone =
        PlanOf.SmoothParts.empty()
            ? 1.0
            : static_cast<double>(TablePartsDone) / static_cast<double>(PlanOf.SmoothParts.size());
    P.WorkDone = std::clamp(0.2 * TableDone + 0.8 * Done / TotalWeight, 0.0, 1.0);
    return P;
  }

  // One member of the team: the table, then every block in turn. A member
  // leaves only where Sync says so, which it says to all at once.
  void Work(std::size_t Member) {
    const std::size_t Size = Members.Size;
    // Made here rather than by the caller, whose thread must stay free for
    // the progress report and the stop request.
    if (Member == 0) {
      try {
        Table = std::make_unique<SmoothTable<Cell>>(PlanOf);
      } catch (...) {
        Members.Fail(std::current_exception());
      }
    }
    if (!Members.Sync())
      return Finish();
    for (std::size_t I = 0; I < Table->PartCount(); ++I) {
      if (!Members.Halting() && !Table->TakePart(I, Member, Size, Abort) && !Abort.load())
        Members.Fail(std::make_exception_ptr(CountOverflow{}));
      if (!Members.Sync())
        return Finish();
      if (Member == 0) {
        std::lock_guard Lock(Mutex);
        ++TablePartsDone;
      }
    }
    // What the budget leaves for the states once the table is made; the
    // check before the start made sure that some is left.
    if (Member == 0 && Request.MemoryBudget > 0)
      Budget.StateBytes =
          std::max<std::int64_t>(static_cast<std::int64_t>(Request.MemoryBudget) -
                                     Table->ResidentBytes() - FixedBytes - Budget.ClassEstimate,
                                 1);
    const Key SplitScale = AllSteps.SplitAt < AllSteps.Groups.size()
                               ? AllSteps.Groups[AllSteps.SplitAt].Scale
                               : AllSteps.SmoothScale;
    const auto Shards = static_cast<std::uint64_t>(Request.Shard.Count);
    const auto Own = static_cast<std::uint64_t>(Request.Shard.Index - 1);
    for (std::size_t Index = 0; Index < Blocks.size(); ++Index) {
      const Block B = Blocks[Index];
      if (Member == 0) {
        try {
          CurrentGroups.store(0);
          Run = std::make_unique<StateRun<Key, Count>>(AllSteps, PlanOf.Strict, B.Highest,
                                                       CurrentGroups, Budget);
          Run->AddState(0, 0, 1);
          std::lock_guard Lock(Mutex);
          Current = Index;
        } catch (...) {
          Members.Fail(std::current_exception());
        }
      }
      if (!Members.Sync())
        return Finish();
      StateRun<Key, Count>& Mine = *Run;
      if (!Mine.RunGroups(0, AllSteps.SplitAt, Members, Member == 0))
        return Finish();
      if (Shards > 1 && !Mine.KeepShard(Shards, Own, SplitScale, Members))
        return Finish();
      if (!Mine.RunGroups(AllSteps.SplitAt, AllSteps.Groups.size(), Members, Member == 0))
        return Finish();
      std::vector<Wide> Totals(static_cast<std::size_t>(B.Highest - B.Lowest + 1), 0);
      Mine.Complete(*Table, B.Lowest, Totals, Members);
      {
        std::lock_guard Lock(Mutex);
        std::vector<Wide>& Sum = States[Index].Totals;
        if (Sum.empty()) {
          Sum.assign(Totals.size(), 0);
          // The decomposition of 1 into the part 1 alone belongs to the
          // first shard.
          if (B.Lowest == 1 && Own == 0)
            Sum[0] = 1;
        }
        for (std::size_t I = 0; I < Totals.size(); ++I)
          if (__builtin_add_overflow(Sum[I], Totals[I], &Sum[I]))
            Members.Fail(std::make_exception_ptr(CountOverflow{}));
      }
      if (!Members.Sync())
        return Finish();
      if (Member == 0) {
        PeakStateBytes = std::max(PeakStateBytes, Run->PeakBytes());
        Run.reset();
        std::lock_guard Lock(Mutex);
        States[Index].Done = true;
        Progressed.notify_all();
      }
    }
    Finish();
  }

  void Finish() {
    std::lock_guard Lock(Mutex);
    ++Finished;
    Progressed.notify_all();
  }

  const SequenceRequest& Request;
  const Plan& PlanOf;
  Steps<Key> AllSteps;
  const std::atomic<bool>& Stop;
  std::vector<Block> Blocks;
  std::vector<BlockState> States;
  double TotalWeight = 0;
  std::int32_t TermsDone = 0;
  std::unique_ptr<SmoothTable<Cell>> Table;
  ClassBudget Budget;

  std::mutex Mutex;
  std::condition_variable Progressed;
  std::atomic<bool> Abort{false};
  Team Members;
  std::unique_ptr<StateRun<Key, Count>> Run;
  std::size_t Current = 0;
  std::atomic<std::size_t> CurrentGroups{0};
  std::size_t TablePartsDone = 0;
  std::int64_t PeakStateBytes = 0;
  // Members that have left Work.
  std::size_t Finished = 0;
};

// Where a run's team works: on Workers threads of its own while the
// calling thread hands out the terms and the progress and watches the stop,
// or on the calling thread alone, for a single count.
struct Threads {
  std::size_t Workers = 1;
  bool OnCaller = false;
};

template <typename Key, typename Count, typename Cell>
void RunRequest(const SequenceRequest& Request, const Plan& ThePlan, const SequenceTuning& Tuning,
                std::int32_t& From, const std::function<void(std::int32_t, TermCount)>& OnTerm,
                const std::atomic<bool>& Stop,
                const std::function<void(const SequenceProgress&)>& OnProgress,
                const Threads& Team) {
  RequestRun<Key, Count, Cell> Run(Request, ThePlan, From, Stop, Team.OnCaller ? 1 : Team.Workers,
                                   Tuning.ClassesAtOnce);
  const auto Report = [&] {
    if (Tuning.PeakStateBytes != nullptr)
      *Tuning.PeakStateBytes = std::max(*Tuning.PeakStateBytes, Run.PeakBytes());
  };
  try {
    if (Team.OnCaller)
      Run.ExecuteHere(OnTerm);
    else
      Run.Execute(OnTerm, OnProgress);
  } catch (const CountOverflow&) {
    Report();
    From += Run.Delivered();
    throw;
  } catch (const std::bad_alloc&) {
    throw Error(
        "Memory ran out while counting n = " + std::to_string(From + Run.Delivered()) + " to " +
        std::to_string(Request.To) +
        "; a smaller memory budget, fewer jobs, a smaller range or more MPI ranks may help");
  }
  Report();
}

// 64-bit counts over a table of 32-bit cells first; whatever overflows,
// the terms not yet reported are counted again one step wider.
template <typename Key>
void RunWithCounts(const SequenceRequest& Request, const Plan& ThePlan,
                   const SequenceTuning& Tuning,
                   const std::function<void(std::int32_t, TermCount)>& OnTerm,
                   const std::atomic<bool>& Stop,
                   const std::function<void(const SequenceProgress&)>& OnProgress,
                   const Threads& Team) {
  std::int32_t From = Request.From;
  const auto Recount = [&] {
    if (Tuning.Recounts != nullptr)
      ++*Tuning.Recounts;
  };
  if (Tuning.TinyCounts) {
    try {
      RunRequest<Key, std::uint16_t, std::uint8_t>(Request, ThePlan, Tuning, From, OnTerm, Stop,
                                                   OnProgress, Team);
      return;
    } catch (const CountOverflow&) {
      Recount();
    }
  }
  // a(n) passes 2^64 near n = 1850: such a range starts wide rather than
  // count a long block twice.
  const bool WideFromTheStart = Tuning.WideCounts || (Request.To >= 1800 && !Tuning.NarrowCounts);
  if (!WideFromTheStart) {
    if (!Tuning.WideCells) {
      try {
        RunRequest<Key, std::uint64_t, std::uint32_t>(Request, ThePlan, Tuning, From, OnTerm, Stop,
                                                      OnProgress, Team);
        return;
      } catch (const CountOverflow&) {
        Recount();
      }
    }
    try {
      RunRequest<Key, std::uint64_t, std::uint64_t>(Request, ThePlan, Tuning, From, OnTerm, Stop,
                                                    OnProgress, Team);
      return;
    } catch (const CountOverflow&) {
      Recount();
    }
  }
  try {
    RunRequest<Key, Wide, Wide>(Request, ThePlan, Tuning, From, OnTerm, Stop, OnProgress, Team);
  } catch (const CountOverflow&) {
    throw Error("A count outgrows 128 bits");
  }
}

void Dispatch(const SequenceRequest& Request, const SequenceTuning& Tuning,
              const std::function<void(std::int32_t, TermCount)>& OnTerm,
              const std::atomic<bool>& Stop,
              const std::function<void(const SequenceProgress&)>& OnProgress, const Threads& Team) {
  const Plan ThePlan = MakePlan(Request.To, Request.Strict, !Tuning.NoCuts);
  // Numerators reach at most 1.5 times their scale before the test drops
  // them.
  const bool WideNumerators = Tuning.WideNumerators || ThePlan.LargestScale >= (Wide{1} << 63) ||
                              ThePlan.SmoothScale >= (Wide{1} << 63);
  if (Request.MemoryBudget > 0 && Tuning.ClassesAtOnce == 0) {
    const std::int64_t Needed = OneClassRunBytes(ThePlan, WideNumerators ? 24 : 16, 4);
    if (static_cast<std::uint64_t>(Needed) > Request.MemoryBudget)
      throw Error("The count for n = " + std::to_string(Request.To) + " needs about " +
                  MemoryText(Needed) + " of memory even with one class of sums at a time, " +
                  "more than its budget of " +
                  MemoryText(static_cast<std::int64_t>(Request.MemoryBudget)));
  }
  if (WideNumerators)
    RunWithCounts<Wide>(Request, ThePlan, Tuning, OnTerm, Stop, OnProgress, Team);
  else
    RunWithCounts<std::uint64_t>(Request, ThePlan, Tuning, OnTerm, Stop, OnProgress, Team);
}

} // namespace

void CountSequenceTuned(const SequenceRequest& Request,
                        const std::function<void(std::int32_t N, TermCount Count)>& OnTerm,
                        const std::atomic<bool>& Stop,
                        const std::function<void(const SequenceProgress&)>& OnProgress,
                        const SequenceTuning& Tuning) {
  ValidateSequenceRequest(Request);
  // Stages whose tops double up to To, each with the plan and the table of
  // its own top: the terms of a stage come out before the next one needs
  // more memory, so that a run that cannot hold its largest n still
  // delivers every term it can.
  std::vector<SequenceRequest> Stages;
  for (std::int32_t Top = Request.To; Top >= Request.From;) {
    SequenceRequest Stage = Request;
    Stage.To = Top;
    Stage.From = Top / 2 >= std::max(Request.From, 200) ? Top / 2 + 1 : Request.From;
    Stages.push_back(Stage);
    Top = Stage.From - 1;
  }
  std::reverse(Stages.begin(), Stages.end());
  double Total = 0;
  for (const SequenceRequest& Stage : Stages)
    Total += BlockWeight({Stage.From, Stage.To});
  double Before = 0;
  std::int32_t Delivered = 0;
  for (const SequenceRequest& Stage : Stages) {
    if (Stop.load())
      return;
    const double Weight = BlockWeight({Stage.From, Stage.To});
    const std::function<void(const SequenceProgress&)> Progress =
        [&](const SequenceProgress& Within) {
          if (!OnProgress)
            return;
          SequenceProgress P;
          P.TermsDone = Delivered + Within.TermsDone;
          P.TermsTotal = Request.To - Request.From + 1;
          P.WorkDone = (Before + Within.WorkDone * Weight) / Total;
          OnProgress(P);
        };
    std::int32_t Counted = 0;
    Dispatch(
        Stage, Tuning,
        [&](std::int32_t N, TermCount Count) {
          ++Counted;
          OnTerm(N, Count);
        },
        Stop, Progress, Threads{static_cast<std::size_t>(Request.Jobs), false});
    Delivered += Counted;
    Before += Weight;
    if (Counted != Stage.To - Stage.From + 1)
      return;
  }
}

TermCount CountDecompositionsTuned(std::int32_t N, bool Strict, const SequenceTuning& Tuning) {
  SequenceRequest Request;
  Request.From = N;
  Request.To = N;
  Request.Strict = Strict;
  ValidateSequenceRequest(Request);
  const std::atomic<bool> Never{false};
  TermCount Result = 0;
  Dispatch(
      Request, Tuning, [&Result](std::int32_t, TermCount Count) { Result = Count; }, Never,
      [](const SequenceProgress&) {}, Threads{1, true});
  return Result;
}

} // namespace detail

void CountSequence(const SequenceRequest& Request,
                   const std::function<void(std::int32_t N, TermCount Count)>& OnTerm,
                   const std::atomic<bool>& Stop,
                   const std::function<void(const SequenceProgress&)>& OnProgress) {
  detail::CountSequenceTuned(Request, OnTerm, Stop, OnProgress, {});
}

TermCount CountDecompositions(std::int32_t N, bool Strict) {
  return detail::CountDecompositionsTuned(N, Strict, {});
}

} // namespace quorvel
