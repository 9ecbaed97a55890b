// The command line of quorvel-cli and quorvel-mpi: which of the two modes a
// command line is in, and its options parsed into the plain struct of that
// mode, by one parser with one rule for a value, a repeat and a refusal.
#pragma once

#include "quorvel/Question.h"
#include "quorvel/count/SequenceCount.h"
#include "quorvel/search/WideCount.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel::cli {

// A command line that cannot be understood; what() says why, in one line.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class Mode {
  // One search for NUMBER, listing its decompositions as the window does.
  Search,
  // The terms of a whole range, counted without listing them.
  Sequence,
};

// The mode of Arguments (without the program name): the sequence mode when
// "--sequence" comes before any "--", as an option and not as the value of
// another; the single search otherwise, even when it names an option only
// the sequence mode has, so that the message about that option names the
// mode the user is in.
Mode ModeOf(std::span<const std::string_view> Arguments);

// The most threads --jobs accepts in a mode, and the threads a run starts
// for it: the value given, or one for each core the process may run on, up
// to that most.
std::int32_t MaxJobs(Mode In);
std::int32_t JobsToUse(Mode In, std::optional<std::int32_t> Given);

inline constexpr std::int32_t MaxSearchJobs = 256;
// The most digits of --limit.
inline constexpr std::size_t MaxLimitDigits = 50;

struct SearchOptions {
  // --all: the check box "nur strenge Zerlegungen" unchecked.
  bool ListAll = false;
  // --exhaustive: every partition produced one by one, with a progress step
  // at every million, as the reference for the pruned search.
  bool Exhaustive = false;
  // --jobs N; empty for JobsToUse's default.
  std::optional<std::int32_t> Jobs;
  // --limit N: the decompositions after which the run ends; empty for
  // none (--limit 0).
  std::optional<WideCount> Limit = WideCount{128000};
  // --format parts: one decomposition per line as its parts, instead of
  // the result list.
  enum class Format { List, Parts } Output = Format::List;
  // --target R, --parts odd, --coprime: which decompositions are searched.
  Question Asked;
  bool ShowHelp = false;
  // --version: the program's name and version instead of a run.
  bool ShowVersion = false;
  // The text typed into the input field, passed to the run unchanged; its
  // conversion and its errors belong to the run.
  std::optional<std::string> Number;
};

struct SequenceOptions {
  bool ShowHelp = false;
  bool ShowVersion = false;
  // --sequence FROM-TO
  std::int32_t From = 1;
  std::int32_t To = 1;
  bool Strict = false;
  // --target R, --parts odd, --coprime: which partitions are counted.
  Question Asked;
  // --jobs N; empty for JobsToUse's default.
  std::optional<std::int32_t> Jobs;
  // --memory SIZE in bytes; without it, a share of the memory available.
  std::optional<std::uint64_t> Memory;
  // --output FILE; without it, or with "-", standard output.
  std::optional<std::string> Output;
  // --order ORDER: the order of each level's parts, for checking terms.
  PartOrder Order = PartOrder::LargestFirst;
};

// Both parsers take an option's value as the next argument or after "="
// (--jobs 4, --jobs=4), refuse an option given twice (help and version
// aside, which set nothing), and raise UsageError with a one-line reason
// that names the argument.
//
// The single search: only "-h", "--help", "--version", "--" and its options
// are options; any other argument beginning with "--" is refused, and
// everything else, "-5" and " 80" included, is NUMBER, so that the run
// judges it as it judges the input field. After "--" every argument is
// NUMBER.
SearchOptions ParseSearchOptions(std::span<const std::string_view> Arguments);

// The sequence mode: every argument beginning with "-" but "-" itself is
// an option. MaxN is the largest n the engine counts.
SequenceOptions ParseSequenceOptions(std::span<const std::string_view> Arguments,
                                     std::int32_t MaxN);

// The bytes of a --memory value: a whole number with an optional K, M, G or
// T (powers of 1024); nullopt for anything else, 0 or more than 2^63 bytes.
std::optional<std::uint64_t> ParseMemorySize(std::string_view Text);

} // namespace quorvel::cli
