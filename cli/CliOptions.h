// The command line of quorvel-cli: what it can say, parsed into one plain
// struct, and the help text that documents it.
#pragma once

#include "quorvel/search/WideCount.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvel::cli {

struct CliOptions {
  // --all: the check box "nur strenge Zerlegungen" unchecked.
  bool ListAll = false;
  // --exhaustive: every partition produced one by one, with a progress step
  // at every million, as the reference for the pruned search.
  bool Exhaustive = false;
  // --jobs N: the threads of the pruned search; empty for every core the
  // process may run on.
  std::optional<std::int32_t> Jobs;
  // --limit N: the decompositions after which the run ends; empty for
  // none (--limit 0).
  std::optional<WideCount> Limit = WideCount{128000};
  // --format parts: one decomposition per line as its parts, instead of
  // the result list.
  enum class Format { List, Parts } Output = Format::List;
  bool ShowHelp = false;
  // The text typed into the input field, passed to the run unchanged; its
  // conversion and its errors belong to the run.
  std::optional<std::string> Number;
};

// A command line that cannot be understood; what() says why, in one line.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Arguments without the program name. Only "--all", "--exhaustive",
// "--jobs", "--limit", "--format", "-h", "--help" and "--" are options (the
// three with a value as "--jobs N" or "--jobs=N"); any other argument
// beginning with "--" is an unknown option, and everything else, "-5" and
// " 80" included, is NUMBER, so that the run judges it as it judges the
// input field. After "--" every argument is NUMBER.
CliOptions ParseOptions(std::span<const std::string_view> Arguments);

// Whether the arguments ask for the single search rather than the sequence
// mode: none of them before "--" names an option only the sequence mode
// has (--sequence, --strict, --output, --memory); "--jobs" belongs to
// both.
bool IsSingleRunCommand(std::span<const std::string_view> Arguments);

// The largest --jobs of the single search, and the most digits of --limit.
inline constexpr std::int32_t MaxSearchJobs = 256;
inline constexpr std::size_t MaxLimitDigits = 50;

// The short reminder after a usage error, and the full help of --help.
extern const char* const UsageHint;
extern const char* const HelpText;

} // namespace quorvel::cli
