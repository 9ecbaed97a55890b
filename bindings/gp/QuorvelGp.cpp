// The GP functions' code: GP's values in, libquorvel's calls, GP's values
// out. PARI reports an error by a longjmp, which must not cross a C++ frame
// with an object still alive, and libquorvel reports one by an exception,
// which must not reach PARI: each function reads its arguments with PARI
// alone, calls the library in a C++ function that catches everything and
// leaves its results in plain memory, and builds the GP values, or raises
// the GP error, once every C++ object of that call is gone.
#include "quorvel/Quorvel.h"

extern "C" {
#include <pari/pari.h>
}

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

// The bits of flags, as quorvel.gp documents them.
constexpr long StrictFlag = 1;
constexpr long OddFlag = 2;
constexpr long CoprimeFlag = 4;

// What a call leaves for GP: the error message, or the terms' decimal
// digits one after another, each ended by '\0', or the decompositions as
// numbers (each one's number of parts, then its parts); all from malloc.
struct Outcome {
  char* Failure = nullptr;
  bool Interrupted = false;
  char* Digits = nullptr;
  long TermCount = 0;
  long* Numbers = nullptr;
  long DecompositionCount = 0;
};

char* CopyOf(const std::string& Text) {
  char* Copy = static_cast<char*>(std::malloc(Text.size() + 1));
  if (Copy != nullptr)
    std::memcpy(Copy, Text.c_str(), Text.size() + 1);
  return Copy;
}

// The target as the library reads it, from an integer, a fraction or a
// string; null (the default, 1) stays "1". PARI raises its type error
// here, before any C++ object exists.
char* TargetText(GEN Target, const char* Function) {
  if (Target == nullptr)
    return CopyOf("1");
  switch (typ(Target)) {
  case t_INT:
  case t_FRAC: {
    char* Text = GENtostr(Target);
    char* Copy = CopyOf(Text);
    pari_free(Text);
    return Copy;
  }
  case t_STR:
    return CopyOf(GSTR(Target));
  default:
    pari_err_TYPE(Function, Target);
    return nullptr;
  }
}

quorvel::Query QueryOf(const char* Target, long Flags) {
  if ((Flags & ~(StrictFlag | OddFlag | CoprimeFlag)) != 0)
    throw quorvel::Error("flags must be a sum of 1 (strict), 2 (odd parts) and 4 (coprime), "
                         "not " +
                         std::to_string(Flags));
  quorvel::Query Asked;
  Asked.Target = Target;
  Asked.Strict = (Flags & StrictFlag) != 0;
  Asked.OddParts = (Flags & OddFlag) != 0;
  Asked.Coprime = (Flags & CoprimeFlag) != 0;
  return Asked;
}

std::int32_t ToInt32(long Value) {
  if (Value < INT32_MIN || Value > INT32_MAX)
    throw quorvel::Error("n must be between 1 and " + std::to_string(quorvel::MaxN()) + ", not " +
                         std::to_string(Value));
  return static_cast<std::int32_t>(Value);
}

// Ctrl-C in GP: while the library runs, SIGINT is blocked on this thread
// and so on every thread the library starts, and a thread of this watch
// takes it and sets the library's stop; GP gets its interrupt once the
// call has returned. Without it, GP's handler would longjmp out of the
// library, on whichever thread the signal reached.
class InterruptWatch {
public:
  InterruptWatch() {
    sigemptyset(&Interrupt);
    sigaddset(&Interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &Interrupt, &Before);
    Watcher = std::thread([this] {
      const timespec Wait{0, 50'000'000};
      while (!Done.load())
        if (sigtimedwait(&Interrupt, nullptr, &Wait) == SIGINT) {
          Taken.store(true);
          Stop.store(true);
        }
    });
  }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  ~InterruptWatch() {
    Done.store(true);
    Watcher.join();
    pthread_sigmask(SIG_SETMASK, &Before, nullptr);
  }

  const std::atomic<bool>* StopFlag() const { return &Stop; }
  bool Interrupted() const { return Taken.load(); }

private:
  sigset_t Interrupt{};
  sigset_t Before{};
  std::atomic<bool> Stop = false;
  std::atomic<bool> Taken = false;
  std::atomic<bool> Done = false;
  std::thread Watcher;
};

// Runs Call, which fills Result, with the interrupt watched; any exception
// becomes the outcome's message.
template <typename Body> void Guarded(Outcome& Result, Body&& Call) {
  try {
    InterruptWatch Watch;
    try {
      Call(Watch.StopFlag());
    } catch (const quorvel::CountStopped&) {
      if (!Watch.Interrupted())
        throw;
    }
    Result.Interrupted = Watch.Interrupted();
  } catch (const std::exception& Failure) {
    Result.Failure = CopyOf(Failure.what());
  } catch (...) {
    Result.Failure = CopyOf("an unknown error in libquorvel");
  }
  if (Result.Failure == nullptr && Result.Interrupted) {
    std::free(Result.Digits);
    std::free(Result.Numbers);
    Result = Outcome();
    Result.Interrupted = true;
  }
}

void KeepTerms(Outcome& Result, const std::vector<quorvel::BigCount>& Terms) {
  std::string All;
  for (const quorvel::BigCount& Term : Terms) {
    All += Term.Decimal();
    All += '\0';
  }
  Result.Digits = static_cast<char*>(std::malloc(All.size() + 1));
  if (Result.Digits == nullptr)
    throw std::bad_alloc();
  std::memcpy(Result.Digits, All.data(), All.size());
  Result.TermCount = static_cast<long>(Terms.size());
}

void Count(Outcome& Result, long First, long Last, const char* Target, long Flags) {
  Guarded(Result, [&](const std::atomic<bool>* Stop) {
    quorvel::CountOptions Options;
    Options.Stop = Stop;
    KeepTerms(Result,
              quorvel::Counts(ToInt32(First), ToInt32(Last), QueryOf(Target, Flags), Options));
  });
}

void List(Outcome& Result, long N, const char* Target, long Flags, long Limit) {
  Guarded(Result, [&](const std::atomic<bool>* Stop) {
    if (Limit < 0)
      throw quorvel::Error("The limit must be 0 (no limit) or more, not " + std::to_string(Limit));
    quorvel::ListOptions Options;
    Options.Stop = Stop;
    if (Limit > 0)
      Options.Limit = static_cast<std::uint64_t>(Limit);
    std::vector<long> Numbers;
    long Listed = 0;
    quorvel::Decompositions(
        ToInt32(N), QueryOf(Target, Flags),
        [&](const std::vector<std::int32_t>& Parts) {
          Numbers.push_back(static_cast<long>(Parts.size()));
          Numbers.insert(Numbers.end(), Parts.begin(), Parts.end());
          ++Listed;
          return true;
        },
        Options);
    Result.Numbers = static_cast<long*>(std::malloc((Numbers.size() + 1) * sizeof(long)));
    if (Result.Numbers == nullptr)
      throw std::bad_alloc();
    // An empty vector's data() may be null, which memcpy must not get.
    if (!Numbers.empty())
      std::memcpy(Result.Numbers, Numbers.data(), Numbers.size() * sizeof(long));
    Result.DecompositionCount = Listed;
  });
}

// Frees the outcome's memory and raises its error or the interrupt, if
// there is one; only PARI's frames and this one are left by then.
void RaiseIfFailed(Outcome& Result, char* Target) {
  std::free(Target);
  if (Result.Failure != nullptr) {
    GEN Message = strtoGENstr(Result.Failure);
    std::free(Result.Failure);
    std::free(Result.Digits);
    std::free(Result.Numbers);
    pari_err(e_MISC, "%Ps", Message);
  }
  // GP's handler of SIGINT raises its interrupt error; should it only
  // have noted the signal, the call ends with an error of its own.
  if (Result.Interrupted) {
    raise(SIGINT);
    pari_err(e_MISC, "interrupted");
  }
}

GEN TermsOf(Outcome& Result) {
  GEN Terms = cgetg(Result.TermCount + 1, t_VEC);
  const char* Digits = Result.Digits;
  for (long At = 1; At <= Result.TermCount; ++At) {
    gel(Terms, At) = strtoi(Digits);
    Digits += std::strlen(Digits) + 1;
  }
  std::free(Result.Digits);
  return Terms;
}

} // namespace

extern "C" {

#define QUORVEL_GP_EXPORT __attribute__((visibility("default")))

// quorvelcount(n, {target = 1}, {flags = 0}): a t_INT.
QUORVEL_GP_EXPORT GEN quorvel_gp_count(long N, GEN Target, long Flags) {
  char* Text = TargetText(Target, "quorvelcount");
  Outcome Result;
  Count(Result, N, N, Text, Flags);
  RaiseIfFailed(Result, Text);
  return gel(TermsOf(Result), 1);
}

// quorvelcounts(a, b, {target = 1}, {flags = 0}): a t_VEC of t_INT.
QUORVEL_GP_EXPORT GEN quorvel_gp_counts(long First, long Last, GEN Target, long Flags) {
  char* Text = TargetText(Target, "quorvelcounts");
  Outcome Result;
  Count(Result, First, Last, Text, Flags);
  RaiseIfFailed(Result, Text);
  return TermsOf(Result);
}

// quorveldecompositions(n, {target = 1}, {flags = 0}, {limit = 128000}): a
// t_VEC of t_VEC of t_INT, the parts largest first.
QUORVEL_GP_EXPORT GEN quorvel_gp_decompositions(long N, GEN Target, long Flags, long Limit) {
  char* Text = TargetText(Target, "quorveldecompositions");
  Outcome Result;
  List(Result, N, Text, Flags, Limit);
  RaiseIfFailed(Result, Text);
  GEN All = cgetg(Result.DecompositionCount + 1, t_VEC);
  const long* Numbers = Result.Numbers;
  for (long At = 1; At <= Result.DecompositionCount; ++At) {
    const long Size = *Numbers++;
    GEN Parts = cgetg(Size + 1, t_VEC);
    for (long Part = 1; Part <= Size; ++Part)
      gel(Parts, Part) = stoi(*Numbers++);
    gel(All, At) = Parts;
  }
  std::free(Result.Numbers);
  return All;
}

} // extern "C"
