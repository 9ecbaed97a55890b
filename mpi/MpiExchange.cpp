// The exchange of states between ranks (see MpiExchange.h).
#include "MpiExchange.h"

#include <algorithm>
#include <cstddef>

namespace quorvel::mpi {

namespace {

// Words of 8 bytes per destination and round: a round moves at most 1 GiB
// in all, well below the 2^31 elements and bytes an int can count.
std::uint64_t WordsPerRound(std::int32_t Size) {
  // Dividing by the number of ranks keeps the sum over all destinations within the bound: with 4
  // ranks each gets 2^25 words. The minimum of 1 keeps the divisor in Exchange from becoming zero.
  return std::max<std::uint64_t>(1, (std::uint64_t{1} << 27) / static_cast<std::uint64_t>(Size));
}

} // namespace

MpiExchange::MpiExchange(MPI_Comm TheComm) : Comm(TheComm) {
  int Value = 0;
  MPI_Comm_size(Comm, &Value);
  Size = Value;
  MPI_Comm_rank(Comm, &Value);
  Rank = Value;
}

std::vector<std::uint64_t>
MpiExchange::Exchange(const std::vector<std::vector<std::uint64_t>>& Outgoing) {
  const auto Ranks = static_cast<std::size_t>(Size);
  std::vector<std::uint64_t> SendWords(Ranks, 0);
  std::vector<std::uint64_t> ReceiveWords(Ranks, 0);
  // An Outgoing shorter than the number of ranks sends nothing to the ranks it leaves out.
  for (std::size_t K = 0; K < Ranks && K < Outgoing.size(); ++K)
    SendWords[K] = Outgoing[K].size();
  MPI_Alltoall(SendWords.data(), 1, MPI_UINT64_T, ReceiveWords.data(), 1, MPI_UINT64_T, Comm);

  // Prefix sums place the senders' words in rank order: receiving 3, 0 and 2 words gives offsets
  // 0, 3, 3 and 5, the last being the full size.
  std::vector<std::uint64_t> Offsets(Ranks + 1, 0);
  for (std::size_t K = 0; K < Ranks; ++K)
    Offsets[K + 1] = Offsets[K] + ReceiveWords[K];
  std::vector<std::uint64_t> Incoming(Offsets[Ranks]);

  const std::uint64_t Piece = WordsPerRound(Size);
  std::uint64_t MyRounds = 0;
  for (std::size_t K = 0; K < Ranks; ++K)
    MyRounds = std::max(
        {MyRounds, (SendWords[K] + Piece - 1) / Piece, (ReceiveWords[K] + Piece - 1) / Piece});
  std::uint64_t Rounds = 0;
  // MPI_Alltoallv is collective, so all ranks must call it equally often. The largest number of
  // rounds holds for everyone, and a rank with nothing left joins with zero counts.
  MPI_Allreduce(&MyRounds, &Rounds, 1, MPI_UINT64_T, MPI_MAX, Comm);

  std::vector<int> SendCounts(Ranks), SendPlaces(Ranks), ReceiveCounts(Ranks), ReceivePlaces(Ranks);
  std::vector<std::uint64_t> SendBuffer;
  std::vector<std::uint64_t> ReceiveBuffer;
  for (std::uint64_t Round = 0; Round < Rounds; ++Round) {
    const std::uint64_t Start = Round * Piece;
    SendBuffer.clear();
    int Sent = 0;
    int Received = 0;
    for (std::size_t K = 0; K < Ranks; ++K) {
      // Comparing before subtracting matters because the counts are unsigned and would wrap. With
      // a Piece of 10, 25 words go out as 10, 10 and 5, then 0 in further rounds.
      const std::uint64_t Out = SendWords[K] > Start ? std::min(Piece, SendWords[K] - Start) : 0;
      const std::uint64_t In =
          ReceiveWords[K] > Start ? std::min(Piece, ReceiveWords[K] - Start) : 0;
      SendCounts[K] = static_cast<int>(Out);
      SendPlaces[K] = Sent;
      ReceiveCounts[K] = static_cast<int>(In);
      ReceivePlaces[K] = Received;
      Sent += static_cast<int>(Out);
      Received += static_cast<int>(In);
      if (Out > 0)
        SendBuffer.insert(SendBuffer.end(),
                          Outgoing[K].begin() + static_cast<std::ptrdiff_t>(Start),
                          Outgoing[K].begin() + static_cast<std::ptrdiff_t>(Start + Out));
    }
    ReceiveBuffer.resize(static_cast<std::size_t>(Received));
    MPI_Alltoallv(SendBuffer.data(), SendCounts.data(), SendPlaces.data(), MPI_UINT64_T,
                  ReceiveBuffer.data(), ReceiveCounts.data(), ReceivePlaces.data(), MPI_UINT64_T,
                  Comm);
    // The receive buffer holds this round's pieces side by side; adding Start to the sender's
    // offset joins each piece to that sender's earlier ones, so the result doesn't depend on the
    // number of rounds.
    for (std::size_t K = 0; K < Ranks; ++K)
      std::copy_n(ReceiveBuffer.begin() + ReceivePlaces[K], ReceiveCounts[K],
                  Incoming.begin() + static_cast<std::ptrdiff_t>(Offsets[K] + Start));
  }
  return Incoming;
}

} // namespace quorvel::mpi
