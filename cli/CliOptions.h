// The command line of quorvel-cli: what it can say, parsed into one plain
// struct, and the help text that documents it.
#pragma once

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

// Arguments without the program name. Only "--all", "--exhaustive", "-h",
// "--help" and "--" are options; any other argument beginning with "--" is an unknown
// option, and everything else, "-5" and " 80" included, is NUMBER, so that
// the run judges it as it judges the input field. After "--" every argument
// is NUMBER.
CliOptions ParseOptions(std::span<const std::string_view> Arguments);

// The short reminder after a usage error, and the full help of --help.
extern const char* const UsageHint;
extern const char* const HelpText;

} // namespace quorvel::cli
