// Part of the plan: the drop at the end of a level, applied early to the
// states before the level's last parts, as far as it concerns the group's
// own prime.
//
// Why it loses nothing: let the group's scale hold p^E and the level be
// that of p^e, so that each of its parts is p^e * u with p not dividing u
// and adds Scale / (p^e * u), of valuation exactly m = E - e. The drop at
// the level's end keeps a state only when p^e does not divide the
// denominator of its rest, that is when p^(m + 1) divides its numerator
// (the rest and the numerator differ by a multiple of the scale). A state
// before the level's last parts ends as its numerator N plus c_j copies of
// each increment (for whole sums less a multiple of the scale, which
// p^(m + 1) divides), and its sum grows by sum(c_j * x_j), which cannot pass
// the sum still free. If p^m does not divide N, neither does it divide
// anything that follows, and none of its successors is kept. If N = a * p^m
// with a not divisible by p, a successor is kept only if sum(c_j * w_j) = -a
// (mod p), with w_j = increment_j / p^m: when the least sum of parts with
// that residue exceeds the free sum, none is. The least sums for every
// residue come from the parts in turn, each any number of times (once when
// strict): adding a part shifts the residues along one cycle, since w_j is
// not divisible by the prime p.
//
// Applied once, where a level's shares begin, it drops few states: the
// smallest parts reach every residue within a small sum, so only states
// with little free sum go (n = 700 on one thread: 0.3 % fewer
// instructions, measured with callgrind).
#pragma once

#include "plan/PlanInWidth.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorvel::detail::sequence {

template <typename NumeratorInt> class LevelCut {
public:
  // The cut before the parts of Level from First on.
  LevelCut(const GroupInWidth<NumeratorInt>& Group, const LevelInWidth<NumeratorInt>& Level,
           std::size_t First, bool Strict)
      : Prime(Group.Prime) {
    const std::int32_t E = Group.Primes[Group.OwnPrime].Exponent;
    const std::int32_t M = E - Level.Exponent;
    if (M < 0 || First >= Level.Parts.size())
      return;
    Lower = 1;
    for (std::int32_t I = 0; I < M; ++I)
      Lower = static_cast<NumeratorInt>(Lower * static_cast<NumeratorInt>(Prime));
    Upper = static_cast<NumeratorInt>(Lower * static_cast<NumeratorInt>(Prime));
    const auto P = static_cast<std::size_t>(Prime);
    Least.assign(P, Never);
    Least[0] = 0;
    std::vector<std::int64_t> Before;
    for (std::size_t J = First; J < Level.Parts.size(); ++J) {
      const auto W =
          static_cast<std::size_t>(Level.Increments[J] / Lower % static_cast<NumeratorInt>(Prime));
      const std::int64_t X = Level.Parts[J];
      if (Strict) {
        Before = Least;
        for (std::size_t R = 0; R < P; ++R)
          Least[(R + W) % P] = std::min(Least[(R + W) % P], Before[R] + X);
        continue;
      }
      // From the least of the cycle on, once around it.
      std::size_t R =
          static_cast<std::size_t>(std::min_element(Least.begin(), Least.end()) - Least.begin());
      for (std::size_t Step = 0; Step < P; ++Step) {
        const std::size_t Next = (R + W) % P;
        Least[Next] = std::min(Least[Next], Least[R] + X);
        R = Next;
      }
    }
    Active = true;
  }

  bool IsActive() const { return Active; }

  // Whether a state of numerator Numerator and free sum Free can still be
  // kept at the level's end.
  bool Keeps(NumeratorInt Numerator, std::int64_t Free) const {
    const NumeratorInt R = Numerator % Upper;
    if (R == 0)
      return true;
    if (R % Lower != 0)
      return false;
    const auto A = static_cast<std::size_t>(R / Lower);
    return Least[(static_cast<std::size_t>(Prime) - A) % static_cast<std::size_t>(Prime)] <= Free;
  }

private:
  static constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max() / 4;

  std::int32_t Prime;
  bool Active = false;
  NumeratorInt Lower = 1;
  NumeratorInt Upper = 1;
  std::vector<std::int64_t> Least;
};

} // namespace quorvel::detail::sequence
