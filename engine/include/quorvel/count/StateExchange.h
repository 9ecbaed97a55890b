// The seam through which one count is spread over several processes (the
// MPI ranks of quorvel-mpi), each owning some classes of sums: the engine
// says which states go where at every group boundary, an implementation
// outside the engine moves them. The engine itself knows no MPI.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel {

class StateExchange {
public:
  virtual ~StateExchange() = default;

  // How many processes share the count, and which one this is (0 ..
  // Processes() - 1). Process 0 completes the count and reports the terms.
  virtual std::int32_t Processes() const = 0;
  virtual std::int32_t Process() const = 0;

  // Called by every process at the same points of the count, with
  // Outgoing[k] the words for process k (its own entry empty); returns the
  // words that every other process sent to this one, one after the other.
  virtual std::vector<std::uint64_t>
  Exchange(const std::vector<std::vector<std::uint64_t>>& Outgoing) = 0;
};

// The process that owns the states of sum = Residue (mod the group's
// prime) while that group is counted: the classes are dealt in turn, and
// each group's classes are taken by every process.
constexpr std::int32_t OwnerOfClass(std::int32_t Residue, std::int32_t Processes) {
  return Residue % Processes;
}

} // namespace quorvel
