// quorvel-cli's sequence mode: the terms of A051908 or A051907 for a range,
// on all cores, into standard output or a resumable file, whole or as one
// shard of a cluster run, and the merge of such shards.
#pragma once

#include <span>
#include <string_view>

namespace quorvel::cli {

// Runs the command line (without the program name) that IsSequenceCommand
// (SequenceOptions.h) accepted and returns the exit status: 0 when done,
// 1 for a failure, 2 for a command line it cannot use, 130 or 143 when
// Ctrl-C or SIGTERM stopped the run before its last term.
int RunSequenceCommand(std::span<const std::string_view> Arguments);

} // namespace quorvel::cli
