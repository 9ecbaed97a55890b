// Making the plan of a count: the parts that can be in a partition that
// reaches the goal, their groups and levels, and each group's scale (see
// Plan.h).
#include "plan/Plan.h"

#include "quorvel/Error.h"

#include <algorithm>
#include <optional>

namespace quorvel::detail::sequence {

namespace {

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

// The residue modulo P that the reciprocals of the cofactors of the parts
// divisible by P^E exactly must add up to when no part divisible by
// P^(E+1) is beside them: P^E * a/b (mod P); -1 when P^(E+1) divides b, so
// that no such partition reaches the goal.
std::int32_t CancelledResidue(const PlanGoal& Goal, std::int32_t P, std::int32_t E) {
  if (Goal.Whole)
    return 0;
  std::uint64_t Rest = Goal.Denominator;
  std::int32_t Own = 0;
  while (Rest % static_cast<std::uint64_t>(P) == 0) {
    Rest /= static_cast<std::uint64_t>(P);
    ++Own;
  }
  if (Own > E)
    return -1;
  if (Own < E)
    return 0;
  const auto Top = static_cast<std::int32_t>(Goal.Numerator % static_cast<std::uint64_t>(P));
  const auto Bottom = static_cast<std::int32_t>(Rest % static_cast<std::uint64_t>(P));
  return static_cast<std::int32_t>(static_cast<std::int64_t>(Top) * InverseModulo(Bottom, P) % P);
}

// One pass of the p-adic cut over every prime power; returns whether a part
// was left out.
bool LeaveOutUncancellable(std::int32_t Top, std::vector<bool>& Usable,
                           const std::vector<std::int32_t>& Largest, const PlanGoal& Goal) {
  bool Changed = false;
  for (std::int32_t P = 2; P <= Top; ++P) {
    if (Largest[static_cast<std::size_t>(P)] != P)
      continue;
    std::int32_t E = 0;
    for (std::int64_t Power = P; Power <= Top; Power *= P) {
      ++E;
      const std::int32_t Wanted = CancelledResidue(Goal, P, E);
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
        const std::int32_t Inverse = InverseModulo(U % P, P);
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
        bool Cancels = false;
        if (Wanted < 0) {
          Usable[static_cast<std::size_t>(Part)] = false;
          Changed = true;
          continue;
        }
        const std::int32_t Needed = (Wanted + P - InverseModulo(U % P, P)) % P;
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

UInt128 CheckedProduct(UInt128 A, UInt128 B) {
  UInt128 Product = 0;
  if (__builtin_mul_overflow(A, B, &Product) || Product > (UInt128{1} << 126))
    throw Error("The scale of the reciprocal sums outgrows 126 bits");
  return Product;
}

// prod over primes p <= P of p^floor(log_p Top).
UInt128 SmoothPartOfLcm(std::int32_t Top, std::int32_t P,
                        const std::vector<std::int32_t>& Largest) {
  UInt128 Scale = 1;
  for (std::int32_t Q = 2; Q <= std::min(P, Top); ++Q) {
    if (Largest[static_cast<std::size_t>(Q)] != Q)
      continue;
    std::int64_t Power = Q;
    while (Power * Q <= Top)
      Power *= Q;
    Scale = CheckedProduct(Scale, static_cast<UInt128>(Power));
  }
  return Scale;
}

// Which parts can be in a partition that reaches the goal: the allowed
// ones, and with the cuts less those too large or too small for it and
// those whose p-part cannot cancel (see Plan.h), repeatedly until nothing
// changes.
std::vector<bool> UsableParts(const Plan& Result, const std::vector<std::int32_t>& Largest,
                              std::uint64_t A, std::uint64_t B) {
  const std::int32_t Top = Result.Top;
  const PlanGoal& Goal = Result.Goal;
  std::vector<bool> Usable(static_cast<std::size_t>(Top) + 1, true);
  Usable[0] = false;
  if (Top >= 1)
    Usable[1] = false;
  for (std::int32_t X = 2; X <= Top; ++X) {
    bool Keep = Goal.Allows(X);
    if (Keep && Result.Cuts && !Goal.Whole) {
      const UInt128 Times = static_cast<UInt128>(X) * static_cast<UInt128>(A);
      // 1/x above T, or below T with no room beside x for a part whose
      // reciprocal is below T too.
      const auto Beside = static_cast<std::int64_t>(B / A) + 1;
      Keep = Times >= B && (Times == B || X + Beside <= Top);
    }
    Usable[static_cast<std::size_t>(X)] = Keep;
  }
  while (Result.Cuts && LeaveOutUncancellable(Top, Usable, Largest, Goal)) {
  }
  return Usable;
}

// Highest[q] for the primes q of the goal's denominator B: their exponents
// in B. False when a prime power of B divides no usable part, so that
// nothing reaches the goal.
bool HoldsDenominator(std::int32_t Top, std::uint64_t B, const std::vector<bool>& Usable,
                      const std::vector<std::int32_t>& Largest,
                      std::vector<std::int32_t>& Highest) {
  std::uint64_t Rest = B;
  for (std::int32_t Q = 2; Q <= Top && Rest > 1; ++Q) {
    if (Largest[static_cast<std::size_t>(Q)] != Q || Rest % static_cast<std::uint64_t>(Q) != 0)
      continue;
    std::int64_t Power = 1;
    std::int32_t E = 0;
    while (Rest % static_cast<std::uint64_t>(Q) == 0) {
      Rest /= static_cast<std::uint64_t>(Q);
      Power = Power <= Top ? Power * Q : Power;
      ++E;
    }
    bool Held = false;
    for (std::int64_t X = Power; X <= Top && !Held; X += Power)
      Held = Usable[static_cast<std::size_t>(X)];
    if (!Held)
      Rest = 0;
    Highest[static_cast<std::size_t>(Q)] = E;
  }
  return Rest == 1;
}

// The parts of a level, found largest first, in the order asked. Nothing
// in a level depends on its order but the states on the way: the drop
// comes at its end, the shares' modulus and the early cut are made from
// whichever parts come last.
void OrderParts(std::vector<std::int32_t>& Parts, PartOrder Order) {
  if (Parts.size() < 2 || Order == PartOrder::LargestFirst)
    return;
  if (Order == PartOrder::SmallestFirst)
    std::reverse(Parts.begin(), Parts.end());
  else
    std::rotate(Parts.begin(), Parts.begin() + 1, Parts.end());
}

// The group of the prime P, after Highest has taken in its parts: its
// levels, from the highest power of P down, and its scale; nothing when P
// has no part and is in no denominator.
std::optional<GroupPlan> MakeGroup(std::int32_t P, const Plan& Result,
                                   const std::vector<bool>& Usable,
                                   const std::vector<std::int32_t>& Largest,
                                   const std::vector<std::int32_t>& Highest, PartOrder Order) {
  const std::int32_t Top = Result.Top;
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
    return std::nullopt;
  for (std::int32_t E = MaxExponent; E >= 1; --E) {
    LevelPlan Level;
    Level.Exponent = E;
    for (std::int32_t X = Top; X >= P; --X)
      if (Usable[static_cast<std::size_t>(X)] && Largest[static_cast<std::size_t>(X)] == P &&
          Valuation(X, P) == E)
        Level.Parts.push_back(X);
    OrderParts(Level.Parts, Order);
    if (!Level.Parts.empty())
      Group.Levels.push_back(std::move(Level));
  }
  if (Group.Levels.empty())
    // Only the drop of the states with P in their denominator remains.
    Group.Levels.push_back(LevelPlan{1, {}});
  Group.Scale = 1;
  for (std::int32_t Q = 2; Q <= P; ++Q)
    for (std::int32_t E = 0; E < Highest[static_cast<std::size_t>(Q)]; ++E)
      Group.Scale = CheckedProduct(Group.Scale, static_cast<UInt128>(Q));
  for (std::int32_t Q = 2; Q <= P; ++Q) {
    if (Largest[static_cast<std::size_t>(Q)] != Q || Group.Scale % static_cast<UInt128>(Q) != 0)
      continue;
    std::int32_t E = 0;
    for (UInt128 Rest = Group.Scale; Rest % static_cast<UInt128>(Q) == 0;
         Rest /= static_cast<UInt128>(Q))
      ++E;
    Group.ScalePrimes.push_back(Q);
    Group.ScaleExponents.push_back(E);
  }
  Group.Ceiling = CheckedProduct(Group.Scale, Result.CeilingFactor);
  return Group;
}

// The groups of the primes from Top down to 5, or to 2 without a table.
// Highest[q], the largest exponent of q in the goal's denominator and in a
// part whose largest prime is at least the group's, takes in each group's
// parts before its scale is made.
void AddGroups(Plan& Result, const std::vector<bool>& Usable,
               const std::vector<std::int32_t>& Largest, std::vector<std::int32_t>& Highest,
               PartOrder Order) {
  const std::int32_t Top = Result.Top;
  const std::int32_t LowestGroup = Result.UsesTable ? 5 : 2;
  for (std::int32_t P = Top; P >= LowestGroup; --P) {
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
    std::optional<GroupPlan> Group = MakeGroup(P, Result, Usable, Largest, Highest, Order);
    if (!Group)
      continue;
    Result.LargestCeiling = std::max(Result.LargestCeiling, Group->Ceiling);
    Result.Groups.push_back(std::move(*Group));
  }
}

// The 3-smooth parts the table of completions takes, its scale, and the
// largest rest it is read for.
void AddSmoothParts(Plan& Result, const std::vector<bool>& Usable,
                    const std::vector<std::int32_t>& Largest, std::uint64_t A, std::uint64_t B) {
  const std::int32_t Top = Result.Top;
  Result.SmoothScale = SmoothPartOfLcm(Top, 3, Largest);
  if (Result.PartOne)
    Result.SmoothParts.push_back(1);
  for (std::int32_t X = 2; X <= Top; ++X)
    if (Usable[static_cast<std::size_t>(X)] && Largest[static_cast<std::size_t>(X)] <= 3)
      Result.SmoothParts.push_back(X);
  Result.RowTop = Result.Goal.Whole
                      ? Result.SmoothScale - 1
                      : static_cast<UInt128>(A) * Result.SmoothScale / static_cast<UInt128>(B);
}

// The empty multiset's rest is T: (C - T) * scale, with b dividing the
// first scale since every prime power of b is in it; false when b does not
// divide it, so that nothing reaches the goal.
bool SetStart(Plan& Result, std::uint64_t A, std::uint64_t B) {
  const UInt128 First = Result.Groups.empty() ? Result.SmoothScale : Result.Groups.front().Scale;
  if (Result.Goal.Whole)
    return true;
  if (First % static_cast<UInt128>(B) != 0)
    return false;
  Result.Start = CheckedProduct(First / static_cast<UInt128>(B),
                                static_cast<UInt128>(Result.CeilingFactor) * B - A);
  return true;
}

} // namespace

Plan MakePlan(std::int32_t Top, bool Strict, bool Cuts, const PlanGoal& Goal, PartOrder Order) {
  Plan Result;
  Result.Top = Top;
  Result.Strict = Strict;
  Result.Cuts = Cuts;
  Result.Goal = Goal;
  Result.UsesTable = Goal.Divisor == 1;
  const bool Whole = Goal.Whole;
  const std::uint64_t A = Whole ? 1 : Goal.Numerator;
  const std::uint64_t B = Whole ? 1 : Goal.Denominator;
  Result.CeilingFactor = Whole ? 1 : A / B + (A % B != 0 ? 1 : 0);
  const std::vector<std::int32_t> Largest = LargestPrimeFactors(Top);
  // n ones have the largest reciprocal sum of any partition of n.
  if (!Whole && static_cast<UInt128>(A) > static_cast<UInt128>(B) * static_cast<UInt128>(Top)) {
    Result.Impossible = true;
    return Result;
  }
  Result.PartOne = Result.UsesTable && Goal.Allows(1) && (Whole || A > B);
  Result.LoneOne = Result.UsesTable && Goal.Allows(1) && !Whole && A == B;
  const std::vector<bool> Usable = UsableParts(Result, Largest, A, B);
  std::vector<std::int32_t> Highest(static_cast<std::size_t>(Top) + 1, 0);
  if (!HoldsDenominator(Top, B, Usable, Largest, Highest)) {
    Result.Impossible = true;
    return Result;
  }
  AddGroups(Result, Usable, Largest, Highest, Order);
  if (Result.UsesTable)
    AddSmoothParts(Result, Usable, Largest, A, B);
  Result.LargestCeiling =
      std::max(Result.LargestCeiling, CheckedProduct(Result.SmoothScale, Result.CeilingFactor));
  if (!SetStart(Result, A, B)) {
    Result.Impossible = true;
    return Result;
  }
  Result.LeastPart = Top + 1;
  for (std::int32_t X = Top; X >= 2; --X)
    if (Usable[static_cast<std::size_t>(X)])
      Result.LeastPart = X;
  if (Result.PartOne)
    Result.LeastPart = 1;
  return Result;
}

} // namespace quorvel::detail::sequence
