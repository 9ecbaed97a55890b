// The command line of quorvel-cli's sequence mode (--sequence and its
// options), parsed into one plain struct, with the small parsers it uses.
// The single run's options stay in CliOptions; a command line belongs to
// this mode as soon as it names one of the options of the table in
// SequenceOptions.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::cli {

// The most threads --jobs accepts: the cpu_set_t in which the mode reads
// the cores it may run on holds this many (CPU_SETSIZE), and threads
// beyond the cores only wait their turn.
constexpr std::int32_t MaxJobs = 1024;

struct SequenceOptions {
  bool ShowHelp = false;
  // --sequence FROM-TO
  std::int32_t From = 1;
  std::int32_t To = 1;
  bool Strict = false;
  // --jobs N, 1 .. MaxJobs; without it, the cores this process may run on.
  std::optional<std::int32_t> Jobs;
  // --memory SIZE in bytes; without it, a share of the memory available.
  std::optional<std::uint64_t> Memory;
  // --output FILE; without it, or with "-", standard output.
  std::optional<std::string> Output;
};

// Text in single quotes, the way every message of the mode quotes a file
// name or an argument. Built by appending: GCC 12 warns falsely
// (-Wrestrict) about "'" + text.
inline std::string Quote(std::string_view Text) {
  std::string Quoted(1, '\'');
  Quoted += Text;
  Quoted += '\'';
  return Quoted;
}

// Decimal digits only, no sign, no blanks; a value beyond int32 gives
// nothing, as does any other text.
std::optional<std::int32_t> ParseWhole(std::string_view Text);

// The bytes of a --memory value: a whole number with an optional K, M, G or
// T (powers of 1024); nullopt for anything else, 0 or more than 2^63 bytes.
std::optional<std::uint64_t> ParseMemorySize(std::string_view Text);

// True when Arguments (without the program name) name an option of the
// sequence mode before any "--".
bool IsSequenceCommand(std::span<const std::string_view> Arguments);

// Options take their value as the next argument or after "=" (--jobs 4,
// --jobs=4). MaxN is the largest n the engine counts. Raises UsageError
// (CliOptions.h) for anything the mode cannot use, with a one-line reason.
SequenceOptions ParseSequenceOptions(std::span<const std::string_view> Arguments,
                                     std::int32_t MaxN);

} // namespace quorvel::cli
