// The seam through which one count is spread over several processes (the
// MPI ranks of quorvel-mpi), each owning some classes of sums: the engine
// says which states go where at every group boundary, an implementation
// outside the engine moves them. The engine itself knows no MPI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

class StateExchange {
public:
  virtual ~StateExchange() = default;

  // How many processes share the count, and which one this is (0 ..
  // Processes() - 1). Each completes the states it owns; process 0 sums
  // the terms and reports them.
  virtual std::int32_t Processes() const = 0;
  virtual std::int32_t Process() const = 0;

  // Called by every process at the same points of the count, with
  // Outgoing[k] the words for process k (its own entry empty); returns the
  // words that every other process sent to this one, one after the other.
  virtual std::vector<std::uint64_t>
  Exchange(const std::vector<std::vector<std::uint64_t>>& Outgoing) = 0;

  // The processes on this process's node (machine), which may share
  // memory. The defaults share nothing: each process is a node of its own.
  //
  // How many processes share this node, and which one this is among them
  // (0 .. NodeProcesses() - 1).
  virtual std::int32_t NodeProcesses() const { return 1; }
  virtual std::int32_t NodeProcess() const { return 0; }
  // Called by every process of the node at the same point, with the same
  // Bytes: a block of Bytes zeroed bytes that all of them see (each may
  // get its own address for it), or nullptr, the same answer on all of
  // them, where none can be had.
  virtual void* ShareNodeBlock(std::size_t Bytes) {
    static_cast<void>(Bytes);
    return nullptr;
  }
  // Gives a block back; not a meeting of the node's processes, so that a
  // process that stops or fails alone can still let it go (the block
  // itself may live on until the next ShareNodeBlock).
  virtual void ReleaseNodeBlock(void* Block) { static_cast<void>(Block); }
  // Waits until every process of the node has called it, at the same
  // point: what any of them wrote to a shared block before is then seen by
  // all. Returns whether Flag was true on any of them.
  virtual bool NodeBarrier(bool Flag) { return Flag; }
};

// The process that owns the states of sum = Residue (mod the group's
// prime) while that group is counted, among Owners processes: the classes
// are dealt in turn, and each group's classes are taken by every owner.
constexpr std::int32_t OwnerOfClass(std::int32_t Residue, std::int32_t Owners) {
  return Residue % Owners;
}

// How the processes take the classes of a group of Prime: in Crews crews,
// crew j of the processes j, j + Crews, j + 2 Crews ..., owning the classes
// whose residue is j modulo Crews. Process j holds the crew's states; the
// others are dealt some of the residue shares of a level's last parts,
// where the states pile up. A crew of one is the process alone. With
// RanksPerClass 1 every process is a crew of its own, and the processes
// beyond a group's classes hold none of it; a larger RanksPerClass puts
// that many processes (at least) into each crew, and where a group has
// fewer classes than crews, the crews beyond its classes join the others.
constexpr std::int32_t CrewsOfGroup(std::int32_t Prime, std::int32_t Processes,
                                    std::int32_t RanksPerClass) {
  if (RanksPerClass <= 1)
    return Processes;
  const std::int32_t Wanted = Processes / RanksPerClass;
  return Wanted < 1 ? 1 : (Wanted < Prime ? Wanted : Prime);
}

// The number of processes in crew Crew of Crews among Processes.
constexpr std::int32_t CrewSize(std::int32_t Crew, std::int32_t Crews, std::int32_t Processes) {
  return (Processes - Crew + Crews - 1) / Crews;
}

} // namespace quorvel
