// The handlers of both stop rules. A handler may only touch lock-free
// atomics and volatile sig_atomic_t, and must keep errno as it found it.
#include "StopSignals.h"

#include <cerrno>

#include <signal.h>
#include <time.h>

namespace quorvel::cli {

namespace {

volatile std::sig_atomic_t SearchStop = 0;

// When the first stop request came. Only the handler reads and writes it,
// and both of its signals are blocked while it runs.
timespec FirstRequest{};

void RequestSearchStop(int Signal) {
  const int SavedErrno = errno;
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  if (SearchStop == 0) {
    FirstRequest = Now;
    SearchStop = 1;
  } else if ((Now.tv_sec - FirstRequest.tv_sec) * 1'000'000'000L +
                 (Now.tv_nsec - FirstRequest.tv_nsec) >
             RepeatWindowNanoseconds) {
    // The default action, delivered as soon as the handler returns.
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    sigemptyset(&Default.sa_mask);
    sigaction(Signal, &Default, nullptr);
    raise(Signal);
  }
  errno = SavedErrno;
}

std::atomic<bool> SequenceStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
volatile std::sig_atomic_t StopSignal = 0;

void RequestStopBySignal(int Signal) {
  StopSignal = Signal;
  SequenceStop.store(true);
}

bool StartedIgnored(int Signal) {
  struct sigaction Current {};
  return sigaction(Signal, nullptr, &Current) == 0 && Current.sa_handler == SIG_IGN;
}

} // namespace

void InstallSearchStopHandler() {
  struct sigaction Action {};
  Action.sa_handler = RequestSearchStop;
  sigemptyset(&Action.sa_mask);
  sigaddset(&Action.sa_mask, SIGINT);
  sigaddset(&Action.sa_mask, SIGTERM);
  Action.sa_flags = SA_RESTART;
  for (const int Signal : {SIGINT, SIGTERM})
    if (!StartedIgnored(Signal))
      sigaction(Signal, &Action, nullptr);
}

const volatile std::sig_atomic_t* SearchStopRequest() {
  return &SearchStop;
}

void InstallSequenceStopHandlers() {
  struct sigaction Action {};
  Action.sa_handler = RequestStopBySignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (const int Signal : {SIGINT, SIGTERM})
    if (!StartedIgnored(Signal))
      sigaction(Signal, &Action, nullptr);
}

const std::atomic<bool>& SequenceStopRequest() {
  return SequenceStop;
}

int SequenceStopSignal() {
  return StopSignal;
}

void RequestSequenceStop() {
  SequenceStop.store(true);
}

} // namespace quorvel::cli
