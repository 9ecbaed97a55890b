// The counting engine's StateExchange over MPI: every rank sends the states
// of the classes it does not own to their owners, the counts with
// MPI_Alltoall and the words by MPI_Isend and MPI_Irecv straight between the
// ranks' vectors, in messages of at most 1 GiB, since MPI counts are ints.
#pragma once

#include "quorvel/count/StateExchange.h"

#include <mpi.h>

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

private:
  MPI_Comm Comm;
  std::int32_t Size = 1;
  std::int32_t Rank = 0;
};

} // namespace quorvel::mpi
