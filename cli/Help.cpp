// The help of quorvel-cli, for both modes, and the reminder after a command
// line it cannot use; docs/command-line.md quotes the help word for word.
#include "Help.h"

namespace quorvel::cli {

// Both modes send this to standard error through fputs right after the one-line reason for a
// refusal, and then return 2. Since fputs adds no newline, the text has to end with its own. The
// compiler joins the adjacent literals into one string without putting anything between them, so
// each piece needs its "\n", or two lines of the synopsis run together. The six synopsis lines
// also open HelpText, so a changed option has to be edited in both. Including Help.h matters here:
// its extern declarations give these const pointers external linkage, which a const at namespace
// scope otherwise lacks, and Main.cpp could not link to them.
const char* const UsageHint =
    "Usage: quorvel-cli [--all] [--jobs N] [--limit N] [--format FORMAT]\n"
    "                  [--exhaustive] [--target R] [--parts odd] [--coprime]\n"
    "                  [--] NUMBER\n"
    "       quorvel-cli --sequence FROM-TO [--strict] [--target R] [--parts odd]\n"
    "                   [--coprime] [--jobs N] [--memory SIZE] [--output FILE]\n"
    "                   [--order ORDER]\n"
    "Try 'quorvel-cli --help' for more information.\n";

// One text answers --help in both modes, on standard output. In a raw literal, line breaks, quotes
// and indentation print as typed: the text starts directly after the opening parenthesis, so no
// blank line comes first, and a closing parenthesis followed at once by a double quote would end
// it early. The figures are typed in, not taken from the constants, so 256 must follow
// MaxSearchJobs, 50 digits MaxLimitDigits, and 128000 the initial Limit in SearchOptions. The "6 3
// 2" shown for 11 is what PartsOfLine makes of " 6, 3, 2,  (streng)": it keeps each digit run that
// a comma ends.
const char* const HelpText =
    R"(Usage: quorvel-cli [--all] [--jobs N] [--limit N] [--format FORMAT]
                  [--exhaustive] [--target R] [--parts odd] [--coprime]
                  [--] NUMBER
       quorvel-cli --sequence FROM-TO [--strict] [--target R] [--parts odd]
                   [--coprime] [--jobs N] [--memory SIZE] [--output FILE]
                   [--order ORDER]

Lists the ways NUMBER can be written as a sum of parts whose reciprocals add
up to 1, such as 11 = 6 + 3 + 2 with 1/6 + 1/3 + 1/2 = 1, or to the target
of --target. The search is the one of the Quorvel window, for NUMBER typed
into its input field: it visits only what can still hold a decomposition
and counts every partition it passes over, so the count of partitions
examined is the same as if each had been produced.

NUMBER is read as the input field is read: leading blanks, then an optional
+ or - and decimal digits, or a hexadecimal number introduced by $, x or 0x;
nothing may follow. Values below 2 are searched as 2 (with --target,
--parts or --coprime, 1 as 1), above 2000 as 2000. A NUMBER beginning
with "--" must come after "--"; "-5" needs no "--" and is rejected by the
search like any negative number.

Options:
  --all       list every decomposition found, not only the strict ones
              (all parts different); the count always includes all
  --jobs N    search on N threads (1 to 256); by default one for each core
              this process may run on, up to 256. Every N shows the same
              output
  --limit N   end the search once more than N decompositions are counted
              (N of at most 50 digits); 128000 by default, as in the
              window, and 0 for no limit. A search ended there has the
              count line "Zerlegungen als ägyptische Zahl > N"
  --format FORMAT
              "list", the default: the result list described below;
              "parts": one line per decomposition listed, its parts
              largest first, separated by single spaces, and nothing else
              (11 gives "6 3 2")
  --exhaustive
              produce every partition one by one instead, on one thread,
              with a progress step at every million; the same output, far
              more slowly
  --target R  the reciprocal sum instead of 1: a positive whole number or
              fraction a/b (6/8 is 3/4), "whole" (any whole number) or
              "unit" (1/k for any whole k); parts 1 count where they fit
  --parts odd only decompositions whose parts are all odd
  --coprime   only decompositions whose parts have greatest common divisor 1
  -h, --help  show this help and exit
  --version   show the program's name and version and exit
  --          take the next argument as NUMBER even if it begins with "--"

Standard output receives the result list: the count line, the millions of
partitions examined, a blank line, then one line per decomposition listed.
As the count line comes first, the list is written when the search has
ended; with --format parts each line is written as it is found, so that a
listing of millions of lines streams and "| head" ends the search early.
Standard error shows the progress on a terminal, one line redrawn in place
(largest part:millions of partitions examined, then elapsed seconds) where
the count passes a whole million, at most every 20 ms, and the final time;
otherwise it shows nothing but errors. Numbers take the decimal separator
of the locale (LC_ALL, LC_NUMERIC, LANG).

Ctrl-C or SIGTERM (from kill or timeout) stops the search at its next
progress step: the lines found so far are written as after a complete run
and the exit status is 0. A second one ends the program at once, without
output; one within 100 ms of the first, as timeout sends it to the program
and again to its process group, is taken for the same request. A program
started with interrupts ignored (a background job of a non-interactive
shell) keeps ignoring Ctrl-C; such a run is stopped with SIGTERM.

Exit status: 0 when the search has ended or was stopped; 1 when it failed,
with the message on standard error; 2 for a command line it cannot use,
such as an option given twice (in either mode).
Standard output that can no longer be written (a reader that has gone
away) ends the search: by SIGPIPE as usual, or, where SIGPIPE is ignored,
at its next progress step with the message and exit status 1.

Sequence mode:
  --sequence FROM-TO  count, without listing them, the decompositions of
                      every n from FROM to TO (1 <= FROM <= TO <= 2000) and
                      write one line 'n a(n)' per n, in increasing n, a
                      block of n at a time as the count completes it: the
                      b-file of OEIS A051908
  --strict            count only the decompositions whose parts are all
                      different: the b-file of A051907
  --target R, --parts odd, --coprime
                      count the decompositions they ask for in the single
                      search: the b-files of A270599 (--parts odd), A058360
                      (--target whole), A316854 (--target unit), A316898
                      (--target unit --coprime), and of questions the OEIS
                      has no table of
  --jobs N            count on N threads, 1 to 1024; by default one for
                      each core this process may run on
  --memory SIZE       hold at most about SIZE bytes (8G, 500M; K, M, G, T
                      are powers of 1024): the count takes as many classes
                      of sums at once as fit, and where not even one would
                      fit it ends with a message after the terms it could
                      count. By default three quarters of the memory
                      available (MemAvailable in /proc/meminfo, or the
                      process's RLIMIT_AS or RLIMIT_DATA if lower)
  --output FILE       write the lines to FILE, after a first line that says
                      what it holds ("# A051908: ..."; "# n and the number
                      of ..." where the OEIS has no table), and resume
                      FILE: its lines stay, and only the n after its last
                      one are counted. A FILE of another question is
                      refused, and the range must begin inside FILE's
                      terms or right after the last one, so that FILE
                      stays gapless. A last line without its newline, left
                      by a crash, is dropped. FILE must be a regular file
                      or a new name, and one run at a time writes it: a
                      second is refused while the first runs. "-" is
                      standard output
  --order ORDER       for checking terms: the order of the parts within
                      each level of the count (one largest prime, one
                      power of it). Every order gives the same terms
                      through other states on the way, a check of the
                      default's terms beyond the reach of the search.
                      "largest-first", the default and the cheapest;
                      "largest-last", the largest part after the others,
                      about the same memory and work; "smallest-first",
                      the reverse, 1.6 times the time and 3.2 times the
                      memory at n = 1500

Standard output receives the lines and nothing else, or nothing with
--output. Standard error shows a progress bar on a terminal and otherwise
nothing but errors. Ctrl-C or SIGTERM stops the count at once and keeps the
lines written so far, all of them whole, as does a failed write (a full
disk); the same command with --output FILE goes on from there. A second
Ctrl-C ends the program at once. Exit status: 0 when every line of the
range is written; 130 after Ctrl-C and 143 after SIGTERM when some are
missing; 1 and 2 as above.
)";

} // namespace quorvel::cli
