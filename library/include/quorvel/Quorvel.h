// Quorvel as a library: counts and decompositions of n into parts whose
// reciprocals add up to a target, for programs of their own. Only this
// header and quorvel/Error.h are installed; the engines behind them stay
// private to the library.
#pragma once

#include "quorvel/Error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The library's version, "MAJOR.MINOR.PATCH", as the packages have it.
const char* Version();

// Which partitions of n are asked for.
struct Query {
  // The reciprocal sum: a positive whole number or fraction a/b ("3/4"),
  // "whole" (any whole number) or "unit" (1/k for some whole k).
  std::string Target = "1";
  // Parts all different.
  bool Strict = false;
  // Parts all odd.
  bool OddParts = false;
  // The parts' greatest common divisor is 1.
  bool Coprime = false;
};

// An exact count of any size.
class BigCount {
public:
  BigCount() = default;
  explicit BigCount(std::uint64_t Value);
  // Decimal digits without sign, grouping or leading zeros; raises Error
  // for anything else.
  static BigCount FromDecimal(const std::string& Digits);
  std::string Decimal() const;
  // Raises Error when the count does not fit in 64 bits.
  std::uint64_t ToUInt64() const;
  friend bool operator==(const BigCount&, const BigCount&) = default;

private:
  // Little-endian 32-bit limbs, no high zero limb; empty for 0.
  std::vector<std::uint32_t> Limbs;
};

// How a count runs.
struct CountOptions {
  // Worker threads; 0 for one for each core this process may run on.
  std::int32_t Jobs = 0;
  // The bytes the count may hold at once; 0 for the command line's default
  // (three quarters of the memory available). A count that cannot stay
  // within it raises MemoryBudgetError.
  std::uint64_t Memory = 0;
  // Set from any thread (or a signal handler) to stop the count: it
  // returns within a fraction of a second and raises CountStopped.
  const std::atomic<bool>* Stop = nullptr;
  // Called on the calling thread at least every 250 ms while a range is
  // counted, with the share of its work done (0 .. 1).
  std::function<void(double WorkDone)> OnProgress;
};

// The number of partitions of N (1 .. MaxN()) that answer Q.
BigCount Count(std::int32_t N, const Query& Q, const CountOptions& Options = {});

// The terms of First .. Last in increasing n; OnTerm, when given, is called
// with each as soon as it is known, on the calling thread.
std::vector<BigCount>
Counts(std::int32_t First, std::int32_t Last, const Query& Q, const CountOptions& Options = {},
       const std::function<void(std::int32_t N, const BigCount&)>& OnTerm = {});

// How a listing runs.
struct ListOptions {
  // Worker threads; 0 for one for each core this process may run on.
  std::int32_t Jobs = 0;
  // At most this many decompositions are delivered; none when empty.
  std::optional<std::uint64_t> Limit;
  // As CountOptions::Stop; a stopped listing returns normally.
  const std::atomic<bool>* Stop = nullptr;
};

// Delivers each decomposition of N that answers Q, its parts largest first,
// in the search's order, on the calling thread. OnDecomposition returns
// false to end the listing. Returns the number delivered.
std::uint64_t
Decompositions(std::int32_t N, const Query& Q,
               const std::function<bool(const std::vector<std::int32_t>& Parts)>& OnDecomposition,
               const ListOptions& Options = {});

// The largest n that Count and Decompositions take.
std::int32_t MaxN();

} // namespace quorvel
