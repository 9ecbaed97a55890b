// Making the plan of a count: the parts that can be in a partition that
// reaches the goal, their groups and levels, and each group's scale (see
// SequencePlan.h).
#include "plan/Plan.h"

#include "completion/SmoothTable.h"

#include "quorvel/Error.h"

#include <algorithm>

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

} // namespace

Plan MakePlan(std::int32_t Top, bool Strict, bool Cuts, const PlanGoal& Goal) {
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
  const auto Allowed = [&](std::int32_t X) {
    return X % Goal.Divisor == 0 && (!Goal.OddParts || X % 2 != 0);
  };
  // n ones have the largest reciprocal sum of any partition of n.
  if (!Whole && static_cast<UInt128>(A) > static_cast<UInt128>(B) * static_cast<UInt128>(Top)) {
    Result.Impossible = true;
    return Result;
  }
  Result.PartOne = Result.UsesTable && Allowed(1) && (Whole || A > B);
  Result.LoneOne = Result.UsesTable && Allowed(1) && !Whole && A == B;
  std::vector<bool> Usable(static_cast<std::size_t>(Top) + 1, true);
  Usable[0] = false;
  if (Top >= 1)
    Usable[1] = false;
  for (std::int32_t X = 2; X <= Top; ++X) {
    bool Keep = Allowed(X);
    if (Keep && Cuts && !Whole) {
      const UInt128 Times = static_cast<UInt128>(X) * static_cast<UInt128>(A);
      // 1/x above T, or below T with no room beside x for a part whose
      // reciprocal is below T too.
      const auto Beside = static_cast<std::int64_t>(B / A) + 1;
      Keep = Times >= B && (Times == B || X + Beside <= Top);
    }
    Usable[static_cast<std::size_t>(X)] = Keep;
  }
  while (Cuts && LeaveOutUncancellable(Top, Usable, Largest, Goal)) {
  }
  // Highest[q]: the largest exponent of q in the goal's denominator and in
  // a part whose largest prime is at least the group's, over the parts
  // taken so far and in the group.
  std::vector<std::int32_t> Highest(static_cast<std::size_t>(Top) + 1, 0);
  {
    // Each prime power of b must divide a part left, or nothing reaches T.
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
    if (Rest != 1) {
      Result.Impossible = true;
      return Result;
    }
  }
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
    Group.Ceiling = CheckedProduct(Group.Scale, Whole ? static_cast<UInt128>(Top / 4 + 2)
                                                      : Result.CeilingFactor);
    Result.LargestCeiling = std::max(Result.LargestCeiling, Group.Ceiling);
    Result.Groups.push_back(std::move(Group));
  }
  if (Result.UsesTable) {
    Result.SmoothScale = SmoothPartOfLcm(Top, 3, Largest);
    if (Result.PartOne)
      Result.SmoothParts.push_back(1);
    for (std::int32_t X = 2; X <= Top; ++X)
      if (Usable[static_cast<std::size_t>(X)] && Largest[static_cast<std::size_t>(X)] <= 3)
        Result.SmoothParts.push_back(X);
    Result.RowTop = Whole ? Result.SmoothScale - 1
                          : static_cast<UInt128>(A) * Result.SmoothScale / static_cast<UInt128>(B);
  }
  Result.LargestCeiling =
      std::max(Result.LargestCeiling, CheckedProduct(Result.SmoothScale, Result.CeilingFactor));
  // The empty multiset's rest is T: (C - T) * scale, with b dividing the
  // first scale since every prime power of b is in it.
  const UInt128 First = Result.Groups.empty() ? Result.SmoothScale : Result.Groups.front().Scale;
  if (!Whole) {
    if (First % static_cast<UInt128>(B) != 0) {
      Result.Impossible = true;
      return Result;
    }
    Result.Start = CheckedProduct(First / static_cast<UInt128>(B),
                                  static_cast<UInt128>(Result.CeilingFactor) * B - A);
  }
  Result.LeastPart = Top + 1;
  for (std::int32_t X = Top; X >= 2; --X)
    if (Usable[static_cast<std::size_t>(X)])
      Result.LeastPart = X;
  if (Result.PartOne)
    Result.LeastPart = 1;
  return Result;
}

StagePlan MakeStagePlan(std::int32_t Top, bool Strict, bool Cuts, const Question& Asked) {
  StagePlan Result;
  Result.Fitted = Asked.IsDefault();
  const bool Whole = Asked.Goal.Kind == Target::Form::Whole;
  const bool Unit = Asked.Goal.Kind == Target::Form::Unit;
  // The Moebius function of every d up to Top, 0 for d not squarefree.
  std::vector<std::int32_t> Moebius(static_cast<std::size_t>(Top) + 1, 1);
  std::vector<bool> Composite(static_cast<std::size_t>(Top) + 1, false);
  for (std::int32_t P = 2; P <= Top; ++P) {
    if (Composite[static_cast<std::size_t>(P)])
      continue;
    for (std::int32_t M = P; M <= Top; M += P) {
      if (M > P)
        Composite[static_cast<std::size_t>(M)] = true;
      Moebius[static_cast<std::size_t>(M)] *= -1;
    }
    for (std::int64_t M = static_cast<std::int64_t>(P) * P; M <= Top;
         M += static_cast<std::int64_t>(P) * P)
      Moebius[static_cast<std::size_t>(M)] = 0;
  }
  const std::int32_t Divisors = Asked.Coprime ? Top : 1;
  const std::int32_t Units = Unit ? Top : 1;
  // The heaviest first: the members take the light plans in this order.
  for (std::int32_t D = 1; D <= Divisors; ++D) {
    if (Moebius[static_cast<std::size_t>(D)] == 0 || (Asked.OddParts && D % 2 == 0))
      continue;
    for (std::int32_t K = 1; K <= Units; ++K) {
      Piece Next;
      Next.Sign = Moebius[static_cast<std::size_t>(D)];
      Next.Goal.Whole = Whole;
      Next.Goal.Numerator = Unit ? 1 : Asked.Goal.Numerator;
      Next.Goal.Denominator = Unit ? static_cast<std::uint64_t>(K) : Asked.Goal.Denominator;
      Next.Goal.OddParts = Asked.OddParts;
      Next.Goal.Divisor = D;
      if (D == 1 && K <= SharedUnitSums) {
        Plan Made = MakePlan(Top, Strict, Cuts, Next.Goal);
        if (!Made.Impossible)
          Result.Shared.push_back(std::move(Made));
      } else {
        Result.Solo.push_back(Next);
      }
    }
  }
  std::stable_sort(Result.Solo.begin(), Result.Solo.end(), [](const Piece& X, const Piece& Y) {
    return static_cast<std::uint64_t>(X.Goal.Divisor) * X.Goal.Denominator <
           static_cast<std::uint64_t>(Y.Goal.Divisor) * Y.Goal.Denominator;
  });
  if (Result.Shared.size() == 1 && Result.Solo.empty()) {
    Result.Table = Result.Shared.front();
    Result.Table.RowFirstSums = FirstSumsOfRows(Result.Table);
    return Result;
  }
  // Every allowed 3-smooth part: a part that a plan has cut is in none of
  // its partitions, so its completions through that part are 0.
  PlanGoal Widest;
  Widest.Whole = Whole;
  Widest.OddParts = Asked.OddParts;
  Result.Table = MakePlan(Top, Strict, false, Widest);
  if (!Whole) {
    Result.Table.RowTop = 0;
    bool PartOne = false;
    const auto Reach = [&](const PlanGoal& Goal) {
      Result.Table.RowTop = std::max(
          Result.Table.RowTop, static_cast<UInt128>(Goal.Numerator) * Result.Table.SmoothScale /
                                   static_cast<UInt128>(Goal.Denominator));
      PartOne = PartOne || Goal.Numerator > Goal.Denominator;
    };
    for (const Plan& Made : Result.Shared)
      Reach(Made.Goal);
    for (const Piece& Light : Result.Solo)
      if (Light.Goal.Divisor == 1)
        Reach(Light.Goal);
    // The reciprocal sum of the parts of a partition of n is at most n.
    Result.Table.RowTop =
        std::min(Result.Table.RowTop, Result.Table.SmoothScale * static_cast<UInt128>(Top));
    // The part 1 where a goal above 1 needs it (the widest plan's goal is
    // 1, which leaves it out). A table with the part 1 would also count
    // 1 = 1, which a plan for the goal 1 counts apart; no question has
    // both, since the goals of one question are its one target or 1/k.
    if (PartOne)
      Result.Table.SmoothParts.insert(Result.Table.SmoothParts.begin(), 1);
  }
  Result.Table.RowFirstSums = FirstSumsOfRows(Result.Table);
  return Result;
}

} // namespace quorvel::detail::sequence
