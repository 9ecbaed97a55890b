// The tables of the pruned search, built once per run.
#include "PrunedWalk.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quorvel::detail {

namespace {

Factorisation Factorise(std::int32_t X) {
  Factorisation Result;
  const auto Add = [&Result](std::int32_t P, std::int32_t& Rest) {
    PrimePower Entry{P, 0, 1};
    while (Rest % P == 0) {
      Rest /= P;
      ++Entry.Exponent;
      Entry.Power *= P;
    }
    Result.Item[static_cast<std::size_t>(Result.Count++)] = Entry;
  };
  for (std::int32_t P = 2; P * P <= X; ++P)
    if (X % P == 0)
      Add(P, X);
  if (X > 1)
    Add(X, X);
  return Result;
}

std::int32_t InverseModulo(std::int32_t A, std::int32_t P) {
  // Extended Euclid on small values.
  std::int32_t R0 = P, R1 = A, T0 = 0, T1 = 1;
  while (R1 != 0) {
    const std::int32_t Q = R0 / R1;
    std::tie(R0, R1) = std::pair{R1, R0 - Q * R1};
    std::tie(T0, T1) = std::pair{T1, T0 - Q * T1};
  }
  return T0 < 0 ? T0 + P : T0;
}

} // namespace

PrunedTables::PrunedTables(std::int32_t Target)
    : PartFactors(static_cast<std::size_t>(Target) + 1),
      InverseOffset(static_cast<std::size_t>(Target) + 1),
      LeastSumOffset(static_cast<std::size_t>(Target) + 1), PartitionsUpTo(Target) {
  for (std::int32_t X = 2; X <= Target; ++X)
    PartFactors[static_cast<std::size_t>(X)] = Factorise(X);
  for (std::int32_t P = 2; P <= Target; ++P) {
    if (!IsPrime(static_cast<std::uint32_t>(P)))
      continue;
    const auto Up = static_cast<std::size_t>(P);
    InverseOffset[Up] = Inverses.size();
    Inverses.push_back(0);
    for (std::int32_t R = 1; R < P; ++R)
      Inverses.push_back(static_cast<std::uint16_t>(InverseModulo(R, P)));

    // Least sums for j <= 1 first (residue t costs t ones), then each j in
    // turn: adding copies of j steps around the single cycle t -> t + 1/j,
    // and one round from the residue 0, whose cost 0 is the least, relaxes
    // every residue.
    const std::int32_t MostJ = std::min(P - 1, Target / P);
    LeastSumOffset[Up] = LeastSums.size();
    if (MostJ < 1)
      continue;
    std::vector<std::uint16_t> Cost(Up);
    for (std::int32_t T = 0; T < P; ++T)
      Cost[static_cast<std::size_t>(T)] = static_cast<std::uint16_t>(T);
    LeastSums.insert(LeastSums.end(), Cost.begin(), Cost.end());
    for (std::int32_t J = 2; J <= MostJ; ++J) {
      const std::int32_t Step = Inverse(P, J);
      std::int32_t T = 0;
      for (std::int32_t K = 0; K < P; ++K) {
        const std::int32_t Next = (T + Step) % P;
        const auto Via = static_cast<std::uint16_t>(Cost[static_cast<std::size_t>(T)] + J);
        auto& There = Cost[static_cast<std::size_t>(Next)];
        There = std::min(There, Via);
        T = Next;
      }
      LeastSums.insert(LeastSums.end(), Cost.begin(), Cost.end());
    }
  }
}

} // namespace quorvel::detail
