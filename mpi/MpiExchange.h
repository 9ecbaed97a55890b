// The counting engine's StateExchange over MPI: every rank sends the states
// of the classes it does not own to their owners, the counts with
// MPI_Alltoall and the words by MPI_Isend and MPI_Irecv straight between the
// ranks' vectors, in messages of at most 1 GiB, since MPI counts are ints.
// The ranks of one node (MPI_COMM_TYPE_SHARED) share blocks of memory
// through windows of MPI_Win_allocate_shared, each held by the node's
// first rank and locked for all from the start, so that MPI_Win_sync and
// a barrier order the ranks' plain loads and stores.
#pragma once

#include "quorvel/count/StateExchange.h"

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::mpi {

class MpiExchange : public StateExchange {
public:
  explicit MpiExchange(MPI_Comm TheComm);

  std::int32_t Processes() const override { return Size; }
  std::int32_t Process() const override { return Rank; }
  std::vector<std::uint64_t>
  Exchange(const std::vector<std::vector<std::uint64_t>>& Outgoing) override;

  std::int32_t NodeProcesses() const override { return NodeSize; }
  std::int32_t NodeProcess() const override { return NodeRank; }
  void* ShareNodeBlock(std::size_t Bytes) override;
  void ReleaseNodeBlock(void* Block) override;
  bool NodeBarrier(bool Flag) override;

  // Frees the windows and the node's communicator; every rank calls it
  // before MPI_Finalize, after its last count.
  void EndSharing();

private:
  // Frees the windows released so far, in the order they were made, which
  // is the same on every rank of the node: MPI_Win_free is collective.
  void FreeReleased();

  MPI_Comm Comm;
  std::int32_t Size = 1;
  std::int32_t Rank = 0;
  MPI_Comm Node = MPI_COMM_NULL;
  std::int32_t NodeSize = 1;
  std::int32_t NodeRank = 0;
  struct Window {
    MPI_Win Handle;
    void* Base;
    bool Released;
  };
  std::vector<Window> Windows;
  bool FallbackTold = false;
};

} // namespace quorvel::mpi
