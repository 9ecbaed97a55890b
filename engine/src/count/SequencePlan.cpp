// Making the plan of a count: the parts whose p-part can cancel, their
// groups and levels, and each group's scale (see SequencePlan.h).
#include "SequencePlan.h"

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
        const std::int32_t Needed = (P - InverseModulo(U % P, P)) % P;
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
    Result.LargestScale = std::max(Result.LargestScale, Group.Scale);
    Result.Groups.push_back(std::move(Group));
  }
  Result.SmoothScale = SmoothPartOfLcm(Top, 3, Largest);
  for (std::int32_t X = 2; X <= Top; ++X)
    if (Usable[static_cast<std::size_t>(X)] && Largest[static_cast<std::size_t>(X)] <= 3)
      Result.SmoothParts.push_back(X);
  return Result;
}

} // namespace quorvel::detail::sequence
