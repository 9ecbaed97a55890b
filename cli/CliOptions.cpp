// Parsing of quorvel-cli's arguments and its help text; the README's usage
// section repeats the help text word for word.
#include "CliOptions.h"

namespace quorvel::cli {

// Turns the argument list into a CliOptions in one left-to-right pass, and throws UsageError at
// the first argument that does not fit. Flags only set a bool, so their order and repetition do
// not matter. What no flag claims becomes NUMBER, kept as unconverted text. UsageHint and HelpText
// are the fixed texts that go with the parser, and their option names must change together with
// the comparisons here.
CliOptions ParseOptions(std::span<const std::string_view> Arguments) {
  CliOptions Options;
  bool OptionsEnded = false;
  for (const std::string_view Argument : Arguments) {
    if (!OptionsEnded) {
      // Only the first "--" is consumed. In "-- --all" the second argument becomes NUMBER, and in
      // "-- --" NUMBER is the text "--".
      if (Argument == "--") {
        OptionsEnded = true;
        continue;
      }
      if (Argument == "--all") {
        Options.ListAll = true;
        continue;
      }
      if (Argument == "--exhaustive") {
        Options.Exhaustive = true;
        continue;
      }
      // Parsing goes on after a help request, so "--help --foo" still throws for the unknown
      // option.
      if (Argument == "-h" || Argument == "--help") {
        Options.ShowHelp = true;
        continue;
      }
      // A single dash is left to NUMBER: "-5" is input the run must see and
      // reject itself, exactly as it rejects "-5" typed into the window.
      if (Argument.starts_with("--"))
        throw UsageError("unknown option '" + std::string(Argument) + "'");
    }
    // The test is whether a NUMBER was stored, not whether it has text: an empty argument counts
    // as one, and "'' 11" is refused here like "11 12".
    if (Options.Number)
      throw UsageError("more than one NUMBER: '" + *Options.Number + "' and '" +
                       std::string(Argument) + "'");
    // The copy lets the result outlive the character data that the views in Arguments point to.
    Options.Number = std::string(Argument);
  }
  // With "--help" alone Number stays empty, so a caller must look at ShowHelp before it reads
  // Number.
  if (!Options.ShowHelp && !Options.Number)
    throw UsageError("NUMBER is missing");
  return Options;
}

// A const pointer at namespace scope has internal linkage by default; the extern declaration in
// the included header is what makes this one and HelpText visible to other sources.
const char* const UsageHint = "Usage: quorvel-cli [--all] [--exhaustive] [--] NUMBER\n"
                              "Try 'quorvel-cli --help' for more information.\n";

// The raw string starts right after its parenthesis, so no blank line precedes the usage line,
// which must match the one in UsageHint.
const char* const HelpText =
    R"(Usage: quorvel-cli [--all] [--exhaustive] [--] NUMBER

Lists the ways NUMBER can be written as a sum of parts whose reciprocals add
up to 1, such as 11 = 6 + 3 + 2 with 1/6 + 1/3 + 1/2 = 1. The search is the
one of the Quorvel window, for NUMBER typed into its input field: it
visits only what can still hold a decomposition and counts every partition
it passes over, so the count of partitions examined is the same as if each
had been produced.

NUMBER is read as the input field is read: leading blanks, then an optional
+ or - and decimal digits, or a hexadecimal number introduced by $, x or 0x;
nothing may follow. Values below 2 are searched as 2, above 2000 as 2000.
A NUMBER beginning with "--" must come after "--"; "-5" needs no "--" and
is rejected by the search like any negative number.

Options:
  --all       list every decomposition found, not only the strict ones
              (all parts different); the count always includes all
  --exhaustive
              produce every partition one by one instead, with a progress
              step at every million; the same output, far more slowly
  -h, --help  show this help and exit
  --          take the next argument as NUMBER even if it begins with "--"

Standard output receives the result list: the count line, the millions of
partitions examined, a blank line, then one line per decomposition listed.
Standard error shows the progress (largest part:millions of partitions
examined, then elapsed seconds) where the count passes a whole million, at
most every 20 ms, and the final time. Numbers take the decimal separator of
the locale (LC_ALL, LC_NUMERIC, LANG).

Ctrl-C or SIGTERM (from kill or timeout) stops the search at its next
progress step: the lines found so far are written as after a complete run
and the exit status is 0. A second one ends the program at once, without
output; one within 100 ms of the first, as timeout sends it to the program
and again to its process group, is taken for the same request. A program
started with interrupts ignored (a background job of a non-interactive
shell) keeps ignoring Ctrl-C; such a run is stopped with SIGTERM.

Exit status: 0 when the search has ended or was stopped; 1 when it failed,
with the message on standard error; 2 for a command line it cannot use.
)";

} // namespace quorvel::cli
