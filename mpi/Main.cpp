// quorvel-mpi: the sequence mode of quorvel-cli counted by all the ranks of
// an MPI job (mpirun, or Slurm's srun). Rank 0 runs the sequence mode
// itself, with its options, output file and stop, and tells the other
// ranks each request it counts; every rank owns some classes of sums of
// each group, and the states meet their owners at every group boundary.
// A stop or a failure ends the whole job at once (MPI_Abort, on whichever
// rank it happens), since the other ranks may wait in an exchange that
// rank 0 will not join again; the lines rank 0 has written stay whole,
// each written in one call.
#include "MpiExchange.h"
#include "SequenceMode.h"

#include "quorvel/count/SequenceCount.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quorvel::SequenceProgress;
using quorvel::SequenceRequest;
using quorvel::TermCount;

const char* const UsageHint =
    "Usage: quorvel-mpi --sequence FROM-TO [--strict] [--target R] [--parts odd]\n"
    "                   [--coprime] [--jobs N] [--memory SIZE] [--output FILE]\n"
    "                   [--order ORDER] [--ranks-per-class K]\n"
    "Try 'quorvel-mpi --help' for more information.\n";

const char* const HelpText =
    R"(Usage: quorvel-mpi --sequence FROM-TO [--strict] [--target R] [--parts odd]
                   [--coprime] [--jobs N] [--memory SIZE] [--output FILE]
                   [--order ORDER] [--ranks-per-class K]

Started by mpirun or srun, counts the terms that quorvel-cli --sequence
counts, with the same options, shared by all the ranks of the job: each
rank counts some classes of sums on N threads, and rank 0 writes the lines
to FILE with its resume, exactly as quorvel-cli does. 'quorvel-cli --help'
describes the options. Rank 0 gives every rank its --memory, or by default
a share of the memory of rank 0's machine.

Each class of sums of a group belongs to one rank. --ranks-per-class K
(1 by default) puts K ranks or more into a crew for each class, also
where a group has fewer classes than the job has ranks: the class's rank
deals some of the residue shares of a level's last parts, where the
states pile up, to the others of its crew, and each takes what it holds
through the rest of the group. The terms are the same for every K.

Under mpirun or srun, --output FILE is needed: the launcher passes the
ranks' standard output on and drops what it cannot write (a full disk)
without telling the program, so a run to standard output would end with
exit status 0 and lines missing. Without --output, or with "--output -",
such a run is refused with exit status 2. Started alone, without a
launcher, it writes to standard output as quorvel-cli does.

A stop (Ctrl-C, SIGTERM) ends the whole job and keeps the lines written so
far, all of them whole; the same command with --output FILE goes on from
there. A command line it cannot use ends it with exit status 2.

--help shows this help and --version the program's name and version; both
run nothing.
)";

// What rank 0 sends before each count: whether there is one, and the
// request without its exchange, its question in the engine's words last.
constexpr std::size_t QuestionAt = 8;
using RequestWords = std::array<std::uint64_t, QuestionAt + quorvel::QuestionWordCount>;

void Broadcast(RequestWords& Words) {
  MPI_Bcast(Words.data(), static_cast<int>(Words.size()), MPI_UINT64_T, 0, MPI_COMM_WORLD);
}

RequestWords WordsOf(const SequenceRequest& Request) {
  RequestWords Words = {1,
                        static_cast<std::uint64_t>(Request.From),
                        static_cast<std::uint64_t>(Request.To),
                        Request.Strict ? 1u : 0u,
                        static_cast<std::uint64_t>(Request.Jobs),
                        Request.MemoryBudget,
                        static_cast<std::uint64_t>(Request.Order),
                        static_cast<std::uint64_t>(Request.RanksPerClass)};
  const auto Asked = quorvel::QuestionWords(Request.Asked);
  std::copy(Asked.begin(), Asked.end(), Words.begin() + QuestionAt);
  return Words;
}

SequenceRequest RequestOf(const RequestWords& Words) {
  SequenceRequest Request;
  Request.From = static_cast<std::int32_t>(Words[1]);
  Request.To = static_cast<std::int32_t>(Words[2]);
  Request.Strict = Words[3] != 0;
  Request.Jobs = static_cast<std::int32_t>(Words[4]);
  Request.MemoryBudget = Words[5];
  // Every rank takes the parts in the same order, so that the states it
  // sends and receives are those of the same plan.
  Request.Order = static_cast<quorvel::PartOrder>(Words[6]);
  Request.RanksPerClass = static_cast<std::int32_t>(Words[7]);
  Request.Asked =
      quorvel::QuestionOfWords(std::span<const std::uint64_t, quorvel::QuestionWordCount>(
          Words.data() + QuestionAt, quorvel::QuestionWordCount));
  return Request;
}

// The variables that mpirun (Open MPI) and srun (PMI or PMIx) set for the
// processes they start, looked at before MPI_Init: a process started alone
// gets none, and its standard output is its own.
bool StartedByLauncher() {
  for (const char* Name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
    if (std::getenv(Name) != nullptr)
      return true;
  return false;
}

const char* const StandardOutputRefused =
    "under mpirun or srun the launcher passes standard output on and drops what it cannot "
    "write without telling this program: write the terms with --output FILE";

// Takes --ranks-per-class K (or --ranks-per-class=K) out of Arguments, the
// one option of this program that quorvel-cli has not; its value, 1
// without it, or nullopt after the message of a value it cannot use.
std::optional<std::int32_t> TakeRanksPerClass(std::vector<std::string_view>& Arguments) {
  const std::string_view Name = "--ranks-per-class";
  std::optional<std::int32_t> Given;
  std::vector<std::string_view> Rest;
  for (std::size_t I = 0; I < Arguments.size(); ++I) {
    const std::string_view Argument = Arguments[I];
    if (Argument == "--") {
      Rest.insert(Rest.end(), Arguments.begin() + static_cast<std::ptrdiff_t>(I), Arguments.end());
      break;
    }
    std::optional<std::string_view> Value;
    if (Argument == Name) {
      if (I + 1 == Arguments.size()) {
        std::fprintf(stderr, "quorvel-mpi: %s needs a value\n%s", Name.data(), UsageHint);
        return std::nullopt;
      }
      Value = Arguments[++I];
    } else if (Argument.starts_with(std::string(Name) + "=")) {
      Value = Argument.substr(Name.size() + 1);
    } else {
      Rest.push_back(Argument);
      continue;
    }
    std::int32_t K = 0;
    const auto [End, Failure] = std::from_chars(Value->data(), Value->data() + Value->size(), K);
    if (Given || Failure != std::errc() || End != Value->data() + Value->size() || K < 1) {
      if (Given)
        std::fprintf(stderr, "quorvel-mpi: %s is given twice\n%s", Name.data(), UsageHint);
      else
        std::fprintf(stderr, "quorvel-mpi: %s needs a whole number of at least 1, not '%.*s'\n%s",
                     Name.data(), static_cast<int>(Value->size()), Value->data(), UsageHint);
      return std::nullopt;
    }
    Given = K;
  }
  Arguments = std::move(Rest);
  return Given.value_or(1);
}

int RunFirstRank(int Count, char** Values, quorvel::mpi::MpiExchange& Exchange, bool Launched) {
  std::vector<std::string_view> Arguments(Values + 1, Values + Count);
  const std::optional<std::int32_t> RanksPerClass = TakeRanksPerClass(Arguments);
  if (!RanksPerClass) {
    RequestWords Done{};
    Broadcast(Done);
    MPI_Finalize();
    return 2;
  }
  bool Started = false;
  bool Clean = false;
  const quorvel::cli::SequenceCounter Shared =
      [&](const SequenceRequest& Request,
          const std::function<void(std::int32_t, TermCount)>& OnTerm, const std::atomic<bool>& Stop,
          const std::function<void(const SequenceProgress&)>& OnProgress) {
        SequenceRequest Mine = Request;
        Mine.RanksPerClass = *RanksPerClass;
        RequestWords Words = WordsOf(Mine);
        Broadcast(Words);
        Started = true;
        Mine.Exchange = &Exchange;
        quorvel::CountSequence(Mine, OnTerm, Stop, OnProgress);
        Clean = !Stop.load();
      };
  const int Status = quorvel::cli::RunSequenceCommand(
      Arguments, {.Program = "quorvel-mpi",
                  .Help = HelpText,
                  .Usage = UsageHint,
                  .Count = Shared,
                  .StandardOutputRefused = Launched ? StandardOutputRefused : nullptr});
  // After a stop or a failure the other ranks may wait in an exchange that
  // this rank will not join again. Leaving without MPI_Abort would end the
  // job only where the launcher kills the rest on one rank's exit (mpirun
  // does, srun only with --kill-on-bad-exit or KillOnBadExit set); MPI_Abort
  // ends it everywhere.
  if (Started && !Clean) {
    std::fflush(stdout);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, Status != 0 ? Status : 1);
  }
  RequestWords Done{};
  Broadcast(Done);
  Exchange.EndSharing();
  MPI_Finalize();
  return Status;
}

// The other ranks count what rank 0 asks for until it says there is no
// more. Ctrl-C and SIGTERM end them at once, as by default: they write
// nothing, and rank 0, which keeps its lines whole, ends the job.
int RunOtherRank(quorvel::mpi::MpiExchange& Exchange) {
  const std::atomic<bool> Never{false};
  for (;;) {
    RequestWords Words{};
    Broadcast(Words);
    if (Words[0] == 0)
      break;
    try {
      SequenceRequest Request = RequestOf(Words);
      Request.Exchange = &Exchange;
      quorvel::CountSequence(
          Request, [](std::int32_t, TermCount) {}, Never);
    } catch (const std::exception& Failure) {
      std::fprintf(stderr, "quorvel-mpi: rank %d: %s\n", Exchange.Process(), Failure.what());
      std::fflush(stderr);
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
  }
  Exchange.EndSharing();
  MPI_Finalize();
  return 0;
}

} // namespace

int main(int Count, char** Values) {
  const bool Launched = StartedByLauncher();
  int Provided = 0;
  MPI_Init_thread(&Count, &Values, MPI_THREAD_SERIALIZED, &Provided);
  // The exchanges are made by a worker thread of the count, one at a time.
  if (Provided < MPI_THREAD_SERIALIZED) {
    std::fputs("quorvel-mpi: this MPI library cannot be called from a worker thread\n", stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  quorvel::mpi::MpiExchange Exchange(MPI_COMM_WORLD);
  return Exchange.Process() == 0 ? RunFirstRank(Count, Values, Exchange, Launched)
                                 : RunOtherRank(Exchange);
}
