#!/usr/bin/env bash
# Checks the recorded terms of a sequence against the run's search: for
# every n from FROM to TO, `quorvel-cli --limit 0 n` (every decomposition
# counted) with the member's options must find a(n) of its b-file.
#   tools/cross-check.sh [-r RUNS] [--minutes M] [--target R] [--parts odd]
#                        [--coprime] [--strict] [--bfile FILE]
#                        [FROM [TO [path/to/quorvel-cli]]]
# Without options: the count line must equal a(n) of docs/b051908.txt and
# the number of strict lines listed a(n) of docs/b051907.txt, as always.
# With --target, --parts odd or --coprime: the count line against the
# member's b-file; with --strict, the number of strict lines instead. The
# b-file is docs/bNNNNNN.txt for a member with an OEIS number (A051908,
# A051907, A270599, A058360, A316854, A316898), docs/sum-A-B.txt (or
# sum-A.txt) for another fraction a/b in lowest terms without rules, and
# is named with --bfile for any other.
# Every core the process may use is busy: RUNS runs at a time (by default
# as many as there are cores, or n to check if fewer), each on its share
# of the cores, the largest n first, so that the long runs start early
# and the short ones fill the gaps at the end. A run on one thread wastes
# nothing on handing work between threads and waiting for its turn.
# With --minutes M the n go in increasing order instead, no run starts
# after M minutes, and one still going then is stopped: the check reports
# how far it got without a gap (for members whose terms grow so fast that
# the search cannot reach n = 300 in reasonable time).
set -euo pipefail
cd "$(dirname "$0")/.."

Usage() {
  echo "cross-check: $1" >&2
  echo "usage: tools/cross-check.sh [-r RUNS] [--minutes M] [--target R] [--parts odd] [--coprime] [--strict] [--bfile FILE] [FROM [TO [CLI]]]" >&2
  exit 2
}

Cores=$(nproc)
Runs=
Minutes=
Target=
Odd=
Coprime=
Strict=
BFile=
while [ $# -gt 0 ]; do
  case $1 in
    -r) Runs=${2:-}; [ $# -ge 2 ] || Usage "-r needs a number of runs"; shift 2 ;;
    --minutes) Minutes=${2:-}; [ $# -ge 2 ] || Usage "--minutes needs a number"; shift 2 ;;
    --target) Target=${2:-}; [ $# -ge 2 ] || Usage "--target needs a target"; shift 2 ;;
    --parts)
      [ "${2:-}" = odd ] || Usage "--parts takes 'odd'"
      Odd=1
      shift 2
      ;;
    --coprime) Coprime=1; shift ;;
    --strict) Strict=1; shift ;;
    --bfile) BFile=${2:-}; [ $# -ge 2 ] || Usage "--bfile needs a file"; shift 2 ;;
    --) shift; break ;;
    -*) Usage "unknown option '$1'" ;;
    *) break ;;
  esac
done
case ${Runs:-1} in
  *[!0-9]* | 0) Usage "-r needs a whole number of at least 1, not '$Runs'" ;;
esac
case ${Minutes:-1} in
  *[!0-9]* | 0) Usage "--minutes needs a whole number of at least 1, not '$Minutes'" ;;
esac

# The b-files are named by the fraction in lowest terms, as the program
# reads it: 6/8 is 3/4 and 4/2 is 2, so both find the file of their value.
if [[ $Target =~ ^([0-9]{1,18})/([0-9]{1,18})$ ]]; then
  A=$((10#${BASH_REMATCH[1]})) B=$((10#${BASH_REMATCH[2]}))
  if [ "$A" -gt 0 ] && [ "$B" -gt 0 ]; then
    X=$A Y=$B
    while [ "$Y" -ne 0 ]; do
      R=$((X % Y)) X=$Y Y=$R
    done
    Target=$((A / X))
    [ $((B / X)) -eq 1 ] || Target+=/$((B / X))
  fi
elif [[ $Target =~ ^[0-9]{1,18}$ ]]; then
  Target=$((10#$Target))
fi

# The member's options for the search, and its b-file.
Options=()
[ -z "$Target" ] || Options+=(--target "$Target")
[ -z "$Odd" ] || Options+=(--parts odd)
[ -z "$Coprime" ] || Options+=(--coprime)
Family=
case ${Target:-1} in
  1) [ -z "$Odd$Coprime" ] || Family=1 ;;
  *) Family=1 ;;
esac
if [ -z "$BFile" ]; then
  case "${Target:-1} ${Odd:-0} ${Coprime:-0} ${Strict:-0}" in
    "1 0 0 0") BFile=docs/b051908.txt ;;
    "1 0 0 1") BFile=docs/b051907.txt ;;
    "1 1 0 0") BFile=docs/b270599.txt ;;
    "whole 0 0 0") BFile=docs/b058360.txt ;;
    "unit 0 0 0") BFile=docs/b316854.txt ;;
    "unit 0 1 0") BFile=docs/b316898.txt ;;
    [0-9]*" 0 0 0") BFile=docs/sum-${Target/\//-}.txt ;;
    *) Usage "this member has no b-file of its own in docs/: name one with --bfile" ;;
  esac
fi
[ -f "$BFile" ] || Usage "no b-file '$BFile'"
# Both b-files of sum 1 at once, as before, when nothing is asked.
Both=
[ -n "$Family$Strict" ] || Both=1

# The window's question searches 1 as 2, so its check starts at 2.
if [ -n "$Family" ]; then From=${1:-1}; else From=${1:-2}; fi
To=${2:-272}
Cli=${3:-build/cli/quorvel-cli}
if [ -z "$Runs" ]; then
  Runs=$((To - From + 1))
  [ "$Runs" -le "$Cores" ] || Runs=$Cores
  [ "$Runs" -ge 1 ] || Runs=1
fi
Jobs=$((Cores / Runs))
[ "$Jobs" -ge 1 ] || Jobs=1
[ -x "$Cli" ] || Usage "'$Cli' is not an executable"

Results=$(mktemp -d)
trap 'rm -rf "$Results"' EXIT
Deadline=
[ -z "$Minutes" ] || Deadline=$(($(date +%s) + 60 * Minutes))

# One n: the count line and the number of strict lines, which come below
# the three summary lines (without --all only strict lines are listed).
# Past the deadline a run does not start, and one under way is stopped
# there; either leaves no result.
CheckOne() {
  local N=$1 Left=
  if [ -n "$Deadline" ]; then
    Left=$((Deadline - $(date +%s)))
    [ "$Left" -gt 0 ] || return 0
  fi
  local Output
  if [ -n "$Left" ]; then
    Output=$(timeout -s KILL "$Left" "$Cli" --jobs "$Jobs" --limit 0 "${Options[@]}" "$N" 2>/dev/null) || return 0
  else
    Output=$("$Cli" --jobs "$Jobs" --limit 0 "${Options[@]}" "$N" 2>/dev/null)
  fi
  awk 'NR == 1 { First = $0 } END { print First; print NR - 3 }' <<<"$Output" >"$Results/$N"
}
export -f CheckOne
export Cli Jobs Results Deadline
# Bash exports no arrays: the options go as one line of words without blanks.
OptionWords="${Options[*]}"
export OptionWords

Started=$SECONDS
if [ -n "$Deadline" ]; then
  seq "$From" "$To"
else
  seq "$To" -1 "$From"
fi | xargs -P "$Runs" -I N bash -c 'read -r -a Options <<<"$OptionWords"; CheckOne N'

Term() {
  awk -v n="$1" '$1 == n { print $2 }' "$2"
}

Status=0
Compared=0
Reach=$((From - 1))
for ((N = From; N <= To; ++N)); do
  if [ ! -f "$Results/$N" ] && [ -n "$Deadline" ]; then
    break
  fi
  { read -r Count && read -r StrictLines; } <"$Results/$N" || { Count=; StrictLines=; }
  case $Count in
    "Zerlegungen als ägyptische Zahl = "*) All=${Count##*= } ;;
    *) echo "n = $N: no count line ($Count)" >&2; Status=1; continue ;;
  esac
  if [ -n "$Both" ]; then
    ExpectedAll=$(Term "$N" docs/b051908.txt)
    ExpectedStrict=$(Term "$N" docs/b051907.txt)
    if [ "$All" != "$ExpectedAll" ] || [ "$StrictLines" != "$ExpectedStrict" ]; then
      echo "n = $N: the run finds $All ($StrictLines strict), the b-files say $ExpectedAll ($ExpectedStrict)" >&2
      Status=1
    fi
  else
    Found=$All
    [ -z "$Strict" ] || Found=$StrictLines
    Expected=$(Term "$N" "$BFile")
    if [ -z "$Expected" ]; then
      echo "n = $N: $BFile has no term" >&2
      Status=1
    elif [ "$Found" != "$Expected" ]; then
      echo "n = $N: the run finds $Found, $BFile says $Expected" >&2
      Status=1
    fi
  fi
  Compared=$((Compared + 1))
  Reach=$N
done
What="each sequence"
[ -n "$Both" ] || What="$BFile"
Asked="${Options[*]}${Strict:+ --strict}"
echo "$Compared terms of $What compared, n = $From to $Reach, in $((SECONDS - Started)) s ($Runs at a time, threads each: $Jobs${Asked:+; options: ${Asked# }})"
[ "$Compared" -gt 0 ] || Status=1
exit $Status
