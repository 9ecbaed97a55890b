// The texts quorvel-cli shows about its own command line.
#pragma once

namespace quorvel::cli {

// The short reminder after a usage error, and the full help of --help.
extern const char* const UsageHint;
extern const char* const HelpText;

} // namespace quorvel::cli
