// Ctrl-C (SIGINT) and SIGTERM as the stop request of quorvel-cli's two
// modes, each with the rule its help text gives. In both, a signal the
// program was started with ignored stays ignored, as a shell expects of a
// background job; such a job is stopped with SIGTERM.
#pragma once

#include <atomic>
#include <csignal>

namespace quorvel::cli {

// The single search, whose run looks at the request at its next progress
// step. The first signal raises the flag; a later one ends a program that
// seems stuck the usual way, unless it comes within RepeatWindowNanoseconds
// of the first, as timeout(1) sends its signal to the program and again to
// its process group. Interrupted system calls are restarted.
void InstallSearchStopHandler();
const volatile std::sig_atomic_t* SearchStopRequest();

// timeout's two signals come microseconds apart; a person pressing Ctrl-C
// twice takes far longer. The help text and docs/command-line.md give
// this figure.
constexpr long RepeatWindowNanoseconds = 100'000'000;

// The sequence mode, whose count stops at once. Each handler removes itself,
// so that a second Ctrl-C ends the program. Interrupted system calls are
// not restarted: a read or write that waits (on a pipe, say) returns EINTR,
// and the caller can honour the stop instead of waiting on.
void InstallSequenceStopHandlers();
const std::atomic<bool>& SequenceStopRequest();
// The signal that asked for the stop; 0 when none did.
int SequenceStopSignal();
// Stops the count as a signal would, without one: for a failure that the
// engine's callbacks must not throw through it.
void RequestSequenceStop();

} // namespace quorvel::cli
