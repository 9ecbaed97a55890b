// The extension _quorvel: the library's counts and listings for Python.
// Every run goes on a thread of its own without the GIL, while the calling
// thread waits in short slices, so that other Python threads go on, Ctrl-C
// is noticed within a slice and progress reaches Python on the thread that
// asked. The arguments arrive checked and converted by quorvel/__init__.py.
#include "quorvel/Quorvel.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// How long a waiting call goes without looking at Python's signals.
constexpr auto SignalSlice = std::chrono::milliseconds(50);

// A count as a Python int. Python 3.11 refuses to read more than 4300
// digits at once, so longer counts are read 18 digits at a time.
py::object ToPython(const quorvel::BigCount& Count) {
  const std::string Digits = Count.Decimal();
  constexpr std::size_t Step = 18;
  if (Digits.size() <= Step)
    return py::int_(std::stoull(Digits));
  const py::int_ Scale(1'000'000'000'000'000'000ULL);
  std::size_t At = Digits.size() % Step == 0 ? Step : Digits.size() % Step;
  py::object Value = py::int_(std::stoull(Digits.substr(0, At)));
  for (; At < Digits.size(); At += Step)
    Value = Value * Scale + py::int_(std::stoull(Digits.substr(At, Step)));
  return Value;
}

quorvel::Query MakeQuery(const std::string& Target, bool Strict, bool OddParts, bool Coprime) {
  quorvel::Query Q;
  Q.Target = Target;
  Q.Strict = Strict;
  Q.OddParts = OddParts;
  Q.Coprime = Coprime;
  return Q;
}

void ThrowIfSignalled() {
  if (PyErr_CheckSignals() != 0)
    throw py::error_already_set();
}

// Runs Body (the library's Count or Counts) on a worker thread and waits for
// it on the calling thread, which holds the GIL on entry. A Python exception
// raised meanwhile, by a signal's handler or by Progress, stops the run and
// propagates once the worker has ended.
template <class Result, class Work>
Result RunAside(quorvel::CountOptions& Options, const py::object& Progress, Work&& Body) {
  std::atomic<bool> Stop{false};
  std::mutex Lock;
  std::condition_variable Changed;
  bool Done = false;
  std::optional<double> Share; // reported, not yet handed to Progress
  std::optional<Result> Value;
  std::exception_ptr Failure;

  Options.Stop = &Stop;
  if (!Progress.is_none())
    Options.OnProgress = [&](double WorkDone) {
      const std::lock_guard Guard(Lock);
      Share = WorkDone;
      Changed.notify_all();
    };
  std::thread Worker([&] {
    try {
      Value.emplace(Body(Options));
    } catch (...) {
      Failure = std::current_exception();
    }
    const std::lock_guard Guard(Lock);
    Done = true;
    Changed.notify_all();
  });
  const auto Join = [&] {
    const py::gil_scoped_release Unlocked;
    Worker.join();
  };

  double Handed = -1;
  try {
    for (bool Finished = false; !Finished;) {
      std::optional<double> Next;
      {
        const py::gil_scoped_release Unlocked;
        std::unique_lock Guard(Lock);
        Changed.wait_for(Guard, SignalSlice, [&] { return Done || Share.has_value(); });
        Next = std::exchange(Share, std::nullopt);
        Finished = Done;
      }
      ThrowIfSignalled();
      if (Next) {
        Handed = *Next;
        Progress(Handed);
      }
    }
  } catch (...) {
    Stop = true;
    Join();
    throw;
  }
  Join();
  if (Failure)
    std::rethrow_exception(Failure);
  // A run that has ended is done, whatever share the library reported last.
  if (!Progress.is_none() && Handed < 1)
    Progress(1.0);
  return std::move(*Value);
}

py::object Count(std::int32_t N, const std::string& Target, bool Strict, bool OddParts,
                 bool Coprime, std::int32_t Jobs, std::uint64_t Memory) {
  const quorvel::Query Q = MakeQuery(Target, Strict, OddParts, Coprime);
  quorvel::CountOptions Options;
  Options.Jobs = Jobs;
  Options.Memory = Memory;
  return ToPython(
      RunAside<quorvel::BigCount>(Options, py::none(), [&](const quorvel::CountOptions& Given) {
        return quorvel::Count(N, Q, Given);
      }));
}

py::list Counts(std::int32_t First, std::int32_t Last, const std::string& Target, bool Strict,
                bool OddParts, bool Coprime, std::int32_t Jobs, std::uint64_t Memory,
                const py::object& Progress) {
  const quorvel::Query Q = MakeQuery(Target, Strict, OddParts, Coprime);
  quorvel::CountOptions Options;
  Options.Jobs = Jobs;
  Options.Memory = Memory;
  const std::vector<quorvel::BigCount> Terms = RunAside<std::vector<quorvel::BigCount>>(
      Options, Progress,
      [&](const quorvel::CountOptions& Given) { return quorvel::Counts(First, Last, Q, Given); });
  py::list Result;
  for (const quorvel::BigCount& Term : Terms)
    Result.append(ToPython(Term));
  return Result;
}

// One listing: a producer thread runs Decompositions without the GIL and
// hands its decompositions over in chunks, through a queue of at most
// QueueChunks of them; while the queue is full the search waits. Python
// takes a chunk at a time as a list of tuples.
class Listing {
public:
  Listing(std::int32_t N, const quorvel::Query& Q, std::optional<std::uint64_t> Limit,
          std::int32_t Jobs);
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing();

  // The next chunk, a list of tuples of parts; None once the listing has
  // ended, and from then on. Raises what the search raised, once.
  py::object NextChunk();
  // Stops the search and waits for its thread; a listing closed early
  // yields nothing more.
  void Close();

private:
  // Decompositions laid end to end, Ends[i] past the last part of the i-th.
  struct Chunk {
    std::vector<std::int32_t> Parts;
    std::vector<std::size_t> Ends;
  };
  static constexpr std::size_t ChunkDecompositions = 2048;
  static constexpr std::size_t QueueChunks = 2;
  // A reader that waits gets what has been found at least this often, so
  // that a search that finds little still delivers at once.
  static constexpr auto HandEvery = std::chrono::milliseconds(10);

  void Produce(std::int32_t N, const quorvel::Query& Q, const quorvel::ListOptions& Options);
  bool Hand(Chunk& Filled);
  py::list ToPython(const Chunk& Taken) const;

  std::atomic<bool> Stop{false};
  std::atomic<bool> ReaderWaits{false};
  std::chrono::steady_clock::time_point LastHanded;
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<Chunk> Ready;
  bool Done = false;
  std::exception_ptr Failure;
  std::thread Producer;
  std::mutex Joining;
  // The ints 0 .. N, made once, so that a part costs a reference.
  std::vector<py::object> Numbers;
};

// The listings still alive, for StopAll at the interpreter's exit: a
// producer thread must not outlive the library it runs in. Held weakly, so
// that a listing Python has let go of is freed as usual.
std::mutex LiveLock;
std::map<const Listing*, std::weak_ptr<Listing>> Live;

std::shared_ptr<Listing> StartListing(std::int32_t N, const std::string& Target, bool Strict,
                                      bool OddParts, bool Coprime,
                                      std::optional<std::uint64_t> Limit, std::int32_t Jobs) {
  auto Started =
      std::make_shared<Listing>(N, MakeQuery(Target, Strict, OddParts, Coprime), Limit, Jobs);
  const std::lock_guard Guard(LiveLock);
  Live.emplace(Started.get(), Started);
  return Started;
}

Listing::Listing(std::int32_t N, const quorvel::Query& Q, std::optional<std::uint64_t> Limit,
                 std::int32_t Jobs) {
  quorvel::ListOptions Options;
  Options.Jobs = Jobs;
  // A listing of none checks the question as the search does, without
  // searching, so that a bad argument raises here rather than at the
  // first next().
  Options.Limit = 0;
  quorvel::Decompositions(
      N, Q, [](const std::vector<std::int32_t>&) { return false; }, Options);
  // N is at most MaxN() from here on.
  for (std::int32_t Part = 0; Part <= N; ++Part)
    Numbers.emplace_back(py::int_(Part));
  Options.Limit = Limit;
  Options.Stop = &Stop;
  Producer = std::thread([this, N, Q, Options] { Produce(N, Q, Options); });
}

Listing::~Listing() {
  {
    const std::lock_guard Guard(LiveLock);
    Live.erase(this);
  }
  Close();
}

void Listing::Produce(std::int32_t N, const quorvel::Query& Q,
                      const quorvel::ListOptions& Options) {
  Chunk Filling;
  try {
    quorvel::Decompositions(
        N, Q,
        [&](const std::vector<std::int32_t>& Parts) {
          Filling.Parts.insert(Filling.Parts.end(), Parts.begin(), Parts.end());
          Filling.Ends.push_back(Filling.Parts.size());
          if (Filling.Ends.size() >= ChunkDecompositions)
            return Hand(Filling);
          if (ReaderWaits.load(std::memory_order_relaxed) &&
              std::chrono::steady_clock::now() - LastHanded >= HandEvery)
            return Hand(Filling);
          return true;
        },
        Options);
    if (!Filling.Ends.empty())
      Hand(Filling);
  } catch (...) {
    const std::lock_guard Guard(Lock);
    Failure = std::current_exception();
  }
  const std::lock_guard Guard(Lock);
  Done = true;
  Changed.notify_all();
}

// Queues Filled and leaves it empty; false, and nothing queued, once the
// listing is stopped.
bool Listing::Hand(Chunk& Filled) {
  std::unique_lock Guard(Lock);
  Changed.wait(Guard, [&] { return Ready.size() < QueueChunks || Stop; });
  if (Stop)
    return false;
  Ready.push_back(std::move(Filled));
  Changed.notify_all();
  Guard.unlock();
  LastHanded = std::chrono::steady_clock::now();
  Filled = Chunk();
  Filled.Parts.reserve(ChunkDecompositions * 16);
  Filled.Ends.reserve(ChunkDecompositions);
  return true;
}

py::list Listing::ToPython(const Chunk& Taken) const {
  py::list Result(Taken.Ends.size());
  std::size_t Begin = 0;
  for (std::size_t Index = 0; Index < Taken.Ends.size(); ++Index) {
    const std::size_t End = Taken.Ends[Index];
    py::tuple Parts(End - Begin);
    for (std::size_t At = Begin; At < End; ++At) {
      const std::int32_t Part = Taken.Parts[At];
      const bool Made = Part >= 0 && static_cast<std::size_t>(Part) < Numbers.size();
      PyTuple_SET_ITEM(Parts.ptr(), static_cast<Py_ssize_t>(At - Begin),
                       Made ? Numbers[static_cast<std::size_t>(Part)].inc_ref().ptr()
                            : py::int_(Part).release().ptr());
    }
    PyList_SET_ITEM(Result.ptr(), static_cast<Py_ssize_t>(Index), Parts.release().ptr());
    Begin = End;
  }
  return Result;
}

py::object Listing::NextChunk() {
  for (;;) {
    std::optional<Chunk> Taken;
    bool Ended = false;
    std::exception_ptr Raised;
    {
      const py::gil_scoped_release Unlocked;
      std::unique_lock Guard(Lock);
      ReaderWaits = true;
      Changed.wait_for(Guard, SignalSlice, [&] { return !Ready.empty() || Done || Stop; });
      ReaderWaits = false;
      if (!Ready.empty() && !Stop) {
        Taken = std::move(Ready.front());
        Ready.pop_front();
        Changed.notify_all();
      } else if (Done || Stop) {
        Ended = true;
        Raised = std::exchange(Failure, nullptr);
      }
    }
    if (Taken)
      return ToPython(*Taken);
    if (Ended) {
      Close();
      if (Raised)
        std::rethrow_exception(Raised);
      return py::none();
    }
    try {
      ThrowIfSignalled();
    } catch (...) {
      Close();
      throw;
    }
  }
}

void Listing::Close() {
  {
    const std::lock_guard Guard(Lock);
    Stop = true;
    Ready.clear();
    Changed.notify_all();
  }
  const py::gil_scoped_release Unlocked;
  const std::lock_guard Guard(Joining);
  if (Producer.joinable())
    Producer.join();
}

void StopAll() {
  // Closed outside LiveLock: Close releases the GIL, and a listing freed
  // meanwhile on another thread takes LiveLock while it holds the GIL.
  std::vector<std::shared_ptr<Listing>> Running;
  {
    const std::lock_guard Guard(LiveLock);
    for (const auto& [Key, Held] : Live)
      if (std::shared_ptr<Listing> Alive = Held.lock())
        Running.push_back(std::move(Alive));
  }
  for (const std::shared_ptr<Listing>& Each : Running)
    Each->Close();
}

} // namespace

PYBIND11_MODULE(_quorvel, Module) {
  Module.doc() = "The library behind the package quorvel; use quorvel, not this.";
  Module.attr("__version__") = quorvel::Version();
  Module.def("max_n", &quorvel::MaxN, "The largest n that counts and listings take.");

  py::register_exception_translator([](std::exception_ptr Raised) {
    try {
      if (Raised)
        std::rethrow_exception(Raised);
    } catch (const quorvel::MemoryBudgetError& Failure) {
      PyErr_SetString(PyExc_MemoryError, Failure.what());
    } catch (const quorvel::Error& Failure) {
      PyErr_SetString(PyExc_ValueError, Failure.what());
    }
  });

  Module.def("count", &Count, py::arg("n"), py::arg("target"), py::arg("strict"), py::arg("odd"),
             py::arg("coprime"), py::arg("jobs"), py::arg("memory"));
  Module.def("counts", &Counts, py::arg("first"), py::arg("last"), py::arg("target"),
             py::arg("strict"), py::arg("odd"), py::arg("coprime"), py::arg("jobs"),
             py::arg("memory"), py::arg("progress"));

  py::class_<Listing, std::shared_ptr<Listing>>(Module, "Listing")
      .def(py::init(&StartListing), py::arg("n"), py::arg("target"), py::arg("strict"),
           py::arg("odd"), py::arg("coprime"), py::arg("limit"), py::arg("jobs"))
      .def("next_chunk", &Listing::NextChunk)
      .def("close", &Listing::Close);
  Module.def("stop_all", &StopAll);
}
