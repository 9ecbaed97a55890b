// The exchange of states between ranks (see MpiExchange.h).
#include "MpiExchange.h"

#include <algorithm>
#include <cstddef>

namespace quorvel::mpi {

namespace {

// Words of 8 bytes in one message: 1 GiB, well below the 2^31 elements an
// int counts; a longer run of words to one rank goes in several messages.
constexpr std::uint64_t WordsPerMessage = std::uint64_t{1} << 27;

} // namespace

MpiExchange::MpiExchange(MPI_Comm TheComm) : Comm(TheComm) {
  int Value = 0;
  MPI_Comm_size(Comm, &Value);
  Size = Value;
  MPI_Comm_rank(Comm, &Value);
  Rank = Value;
}

// The words go straight from each rank's outgoing vector into the incoming
// one, message by message, with no copy of everything sent or received on
// the way: the states a rank sends and receives at a group boundary can be
// most of what it holds.
std::vector<std::uint64_t>
MpiExchange::Exchange(const std::vector<std::vector<std::uint64_t>>& Outgoing) {
  const auto Ranks = static_cast<std::size_t>(Size);
  std::vector<std::uint64_t> SendWords(Ranks, 0);
  std::vector<std::uint64_t> ReceiveWords(Ranks, 0);
  for (std::size_t K = 0; K < Ranks && K < Outgoing.size(); ++K)
    SendWords[K] = Outgoing[K].size();
  MPI_Alltoall(SendWords.data(), 1, MPI_UINT64_T, ReceiveWords.data(), 1, MPI_UINT64_T, Comm);

  std::vector<std::uint64_t> Offsets(Ranks + 1, 0);
  for (std::size_t K = 0; K < Ranks; ++K)
    Offsets[K + 1] = Offsets[K] + ReceiveWords[K];
  std::vector<std::uint64_t> Incoming(Offsets[Ranks]);

  std::vector<MPI_Request> Requests;
  const auto Post = [&](std::uint64_t Words, auto&& Start) {
    for (std::uint64_t At = 0, Message = 0; At < Words; At += WordsPerMessage, ++Message) {
      const auto Count = static_cast<int>(std::min(WordsPerMessage, Words - At));
      Requests.emplace_back();
      Start(At, Count, static_cast<int>(Message), &Requests.back());
    }
  };
  for (std::size_t K = 0; K < Ranks; ++K) {
    if (static_cast<std::int32_t>(K) == Rank)
      continue;
    Post(ReceiveWords[K], [&](std::uint64_t At, int Count, int Tag, MPI_Request* Request) {
      MPI_Irecv(Incoming.data() + Offsets[K] + At, Count, MPI_UINT64_T, static_cast<int>(K), Tag,
                Comm, Request);
    });
    Post(SendWords[K], [&](std::uint64_t At, int Count, int Tag, MPI_Request* Request) {
      MPI_Isend(Outgoing[K].data() + At, Count, MPI_UINT64_T, static_cast<int>(K), Tag, Comm,
                Request);
    });
  }
  MPI_Waitall(static_cast<int>(Requests.size()), Requests.data(), MPI_STATUSES_IGNORE);
  return Incoming;
}

} // namespace quorvel::mpi
