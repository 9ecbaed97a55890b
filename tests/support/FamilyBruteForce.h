// Every partition of a small n, tested one by one against a question in
// exact arithmetic: the reference that the search and the counting engine
// are held to for the whole family of targets and part rules. Slow by
// design (p(50) = 204226 partitions), and independent of both engines: the
// reciprocal sum is kept as a numerator over lcm(1, ..., n), which 128 bits
// hold for n up to 60.
#pragma once

#include "quorvel/IntegerRoutines.h"
#include "quorvel/Question.h"
#include "quorvel/UInt128.h"

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace quorvel::test {

// The partitions of N (largest part first) that answer Asked, in reverse
// lexicographic order; with StrictOnly, only those whose parts all differ.
inline std::vector<std::vector<std::int32_t>>
BruteForcePartitions(std::int32_t N, const Question& Asked, bool StrictOnly = false) {
  // lcm(1, ..., 60) < 2^84, so a reciprocal sum of at most 60 times it and
  // a target's terms below 2^32 keep every product below 2^128.
  if (N < 1 || N > 60)
    throw std::invalid_argument("the brute force is meant for 1 <= n <= 60");
  if (Asked.Goal.Numerator >> 32 != 0 || Asked.Goal.Denominator >> 32 != 0)
    throw std::invalid_argument("the brute force is meant for targets with terms below 2^32");
  UInt128 Lcm = 1;
  for (std::int32_t K = 2; K <= N; ++K) {
    const UInt128 Part = static_cast<std::uint32_t>(K);
    Lcm = Lcm / GcdOf(Lcm, Part) * Part;
  }
  const auto Matches = [&](const std::vector<std::int32_t>& Parts) {
    UInt128 Sum = 0; // the reciprocal sum times Lcm
    std::uint64_t Common = 0;
    for (std::size_t I = 0; I < Parts.size(); ++I) {
      const auto Part = static_cast<std::uint64_t>(Parts[I]);
      const UInt128 WidePart = Part;
      if (Asked.OddParts && Part % 2 == 0)
        return false;
      if (StrictOnly && I > 0 && Parts[I] == Parts[I - 1])
        return false;
      Sum += Lcm / WidePart;
      Common = std::gcd(Common, Part);
    }
    if (Asked.Coprime && Common != 1)
      return false;
    switch (Asked.Goal.Kind) {
    case Target::Form::Whole:
      return Sum % Lcm == 0;
    case Target::Form::Unit:
      return Lcm % Sum == 0; // Sum / Lcm = 1 / (Lcm / Sum)
    case Target::Form::Exact:
      break;
    }
    // Sum / Lcm = a / b.
    return Sum * UInt128{Asked.Goal.Denominator} == Lcm * UInt128{Asked.Goal.Numerator};
  };
  std::vector<std::vector<std::int32_t>> Found;
  // Reverse lexicographic order: the one-part partition first, ones last.
  std::vector<std::int32_t> Parts{N};
  for (;;) {
    if (Matches(Parts))
      Found.push_back(Parts);
    // The successor: drop the trailing ones, lower the last part above one
    // by one, and refill with as many copies of it as the freed sum allows.
    std::int32_t Freed = 0;
    while (!Parts.empty() && Parts.back() == 1) {
      ++Freed;
      Parts.pop_back();
    }
    if (Parts.empty())
      return Found;
    const std::int32_t Lowered = Parts.back() - 1;
    Parts.back() = Lowered;
    Freed += 1;
    while (Freed > 0) {
      const std::int32_t Next = Freed < Lowered ? Freed : Lowered;
      Parts.push_back(Next);
      Freed -= Next;
    }
  }
}

inline std::int64_t BruteForceCount(std::int32_t N, const Question& Asked,
                                    bool StrictOnly = false) {
  return static_cast<std::int64_t>(BruteForcePartitions(N, Asked, StrictOnly).size());
}

} // namespace quorvel::test
