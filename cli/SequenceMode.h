// quorvel-cli's sequence mode: the terms of A051908 or A051907 for a range,
// on all cores, into standard output or a resumable file, whole or as one
// shard of a cluster run, and the merge of such shards.
#pragma once

#include "quorvel/SequenceCount.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace quorvel::cli {

// Runs the command line (without the program name) that IsSequenceCommand
// (SequenceOptions.h) accepted and returns the exit status: 0 when done,
// 1 for a failure, 2 for a command line it cannot use, 130 or 143 when
// Ctrl-C or SIGTERM stopped the run before its last term.
int RunSequenceCommand(std::span<const std::string_view> Arguments);

// What counts the terms: quorvel::CountSequence, or for quorvel-mpi the
// count shared with the other ranks.
using CountFunction = std::function<void(
    const SequenceRequest& Request,
    const std::function<void(std::int32_t N, TermCount Count)>& OnTerm,
    const std::atomic<bool>& Stop, const std::function<void(const SequenceProgress&)>& OnProgress)>;

// The same with the terms counted by Count.
int RunSequenceCommand(std::span<const std::string_view> Arguments, const CountFunction& Count);

} // namespace quorvel::cli
