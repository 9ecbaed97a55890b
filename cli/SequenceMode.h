// quorvel-cli's sequence mode: the terms of a range for any question of the
// family (the sum 1 of A051908, distinct parts, other targets, odd or
// coprime parts), on all cores, into standard output or a resumable file. A front end that
// counts in its own way (on several machines, say) passes its counter and
// keeps the options, the files, the progress bar and the stop of this one.
#pragma once

#include "quorvel/count/SequenceCount.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace quorvel::cli {

struct SequenceOptions;

// Counts a request as CountSequence (quorvel/SequenceCount.h) does: terms in
// increasing n on the calling thread, progress on it as well, a return soon
// after Stop becomes true, quorvel::Error for a failure.
using SequenceCounter = std::function<void(
    const SequenceRequest& Request,
    const std::function<void(std::int32_t N, TermCount Count)>& OnTerm,
    const std::atomic<bool>& Stop, const std::function<void(const SequenceProgress&)>& OnProgress)>;

struct SequenceFrontEnd {
  // Before every message on standard error: "quorvel-cli: ...".
  std::string_view Program = "quorvel-cli";
  // The text of --help, and the reminder after a command line it cannot use.
  const char* Help = "";
  const char* Usage = "";
  SequenceCounter Count = CountSequence;
  // When set, a command line that would write the terms to standard output
  // is refused with this message and exit status 2, for a front end whose
  // standard output is passed on by a launcher that drops what it cannot
  // write without telling the program.
  const char* StandardOutputRefused = nullptr;
};

// Counts the range of Options with FrontEnd.Count into the output that
// Options name, with Ctrl-C and SIGTERM as the stop and the progress bar on
// a terminal's standard error. Returns 0 when every line of the range is
// there, 130 or 143 when Ctrl-C or SIGTERM stopped the run first; raises
// quorvel::Error for a failure.
int CountRange(const SequenceOptions& Options, const SequenceCounter& Count);

// Runs a command line (without the program name) of the sequence mode
// (ModeOf in CommandLine.h) and returns the exit status: that of
// CountRange, 1 for a failure (its message on standard error), 2 for a
// command line it cannot use.
int RunSequenceCommand(std::span<const std::string_view> Arguments,
                       const SequenceFrontEnd& FrontEnd);

} // namespace quorvel::cli
