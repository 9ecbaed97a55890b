// The command line of quorvel-cli's sequence mode (--sequence, --merge and
// their options), parsed into one plain struct. The single run's options
// stay in CliOptions; a command line belongs to this mode as soon as it
// names --sequence, --strict, --jobs, --memory, --output, --shard or
// --merge.
#pragma once

#include "quorvel/SequenceCount.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

struct SequenceOptions {
  bool ShowHelp = false;
  // --merge FILE...: the shard files to add up; empty for a counting run.
  bool Merge = false;
  std::vector<std::string> MergeFiles;
  // --sequence FROM-TO
  std::int32_t From = 1;
  std::int32_t To = 1;
  bool Strict = false;
  // --jobs N; without it, the cores this process may run on.
  std::optional<std::int32_t> Jobs;
  // --memory SIZE in bytes; without it, a share of the memory available.
  std::optional<std::uint64_t> Memory;
  // --output FILE; without it, standard output.
  std::optional<std::string> Output;
  // --shard K/N; without it, the whole work of every n.
  std::optional<ShardSpec> Shard;
};

// True when Arguments (without the program name) name an option of the
// sequence mode before any "--".
bool IsSequenceCommand(std::span<const std::string_view> Arguments);

// Options take their value as the next argument or after "=" (--jobs 4,
// --jobs=4). MaxN is the largest n the engine counts. Raises UsageError
// (CliOptions.h) for anything the mode cannot use, with a one-line reason.
SequenceOptions ParseSequenceOptions(std::span<const std::string_view> Arguments,
                                     std::int32_t MaxN);

// The bytes of a --memory value: a whole number with an optional K, M, G or
// T (powers of 1024); nullopt for anything else, 0 or more than 2^63 bytes.
std::optional<std::uint64_t> ParseMemorySize(std::string_view Text);

} // namespace quorvel::cli
