// The exchange of states between ranks (see MpiExchange.h).
#include "MpiExchange.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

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
  MPI_Comm_split_type(Comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &Node);
  MPI_Comm_size(Node, &Value);
  NodeSize = Value;
  MPI_Comm_rank(Node, &Value);
  NodeRank = Value;
  // A window that cannot be had (a small /dev/shm, a library without
  // shared windows) is answered with a table of each rank's own, not the
  // end of the job.
  MPI_Comm_set_errhandler(Node, MPI_ERRORS_RETURN);
}

void* MpiExchange::ShareNodeBlock(std::size_t Bytes) {
  FreeReleased();
  // All of it on the node's first rank, so that it is one piece, and the
  // others find it there.
  void* Base = nullptr;
  MPI_Win Handle = MPI_WIN_NULL;
  const int Made = MPI_Win_allocate_shared(static_cast<MPI_Aint>(NodeRank == 0 ? Bytes : 0), 1,
                                           MPI_INFO_NULL, Node, &Base, &Handle) == MPI_SUCCESS
                       ? 1
                       : 0;
  int Everywhere = 0;
  MPI_Allreduce(&Made, &Everywhere, 1, MPI_INT, MPI_LAND, Node);
  if (Everywhere == 0) {
    // A window that some ranks have and others not cannot be freed, since
    // its free is collective: it stays until the job ends.
    if (NodeRank == 0 && !FallbackTold) {
      char Host[MPI_MAX_PROCESSOR_NAME] = {};
      int Length = 0;
      MPI_Get_processor_name(Host, &Length);
      std::fprintf(stderr,
                   "quorvel-mpi: the ranks on %s could not share memory for the table of "
                   "completions, so each rank makes its own\n",
                   Host);
      std::fflush(stderr);
      FallbackTold = true;
    }
    return nullptr;
  }
  MPI_Aint Held = 0;
  int Unit = 0;
  MPI_Win_shared_query(Handle, 0, &Held, &Unit, &Base);
  MPI_Win_lock_all(MPI_MODE_NOCHECK, Handle);
  // MPI does not say that a new window is zeroed, so each rank zeroes its
  // share of it.
  const std::size_t From =
      Bytes / static_cast<std::size_t>(NodeSize) * static_cast<std::size_t>(NodeRank);
  const std::size_t To = NodeRank + 1 == NodeSize ? Bytes
                                                  : Bytes / static_cast<std::size_t>(NodeSize) *
                                                        static_cast<std::size_t>(NodeRank + 1);
  std::memset(static_cast<unsigned char*>(Base) + From, 0, To - From);
  Windows.push_back({Handle, Base, false});
  NodeBarrier(false);
  return Base;
}

void MpiExchange::ReleaseNodeBlock(void* Block) {
  for (Window& W : Windows)
    if (W.Base == Block)
      W.Released = true;
}

bool MpiExchange::NodeBarrier(bool Flag) {
  for (const Window& W : Windows)
    MPI_Win_sync(W.Handle);
  MPI_Barrier(Node);
  for (const Window& W : Windows)
    MPI_Win_sync(W.Handle);
  const int Mine = Flag ? 1 : 0;
  int Any = 0;
  MPI_Allreduce(&Mine, &Any, 1, MPI_INT, MPI_LOR, Node);
  return Any != 0;
}

void MpiExchange::FreeReleased() {
  std::erase_if(Windows, [](Window& W) {
    if (!W.Released)
      return false;
    MPI_Win_unlock_all(W.Handle);
    MPI_Win_free(&W.Handle);
    return true;
  });
}

void MpiExchange::EndSharing() {
  for (Window& W : Windows)
    W.Released = true;
  FreeReleased();
  if (Node != MPI_COMM_NULL)
    MPI_Comm_free(&Node);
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
