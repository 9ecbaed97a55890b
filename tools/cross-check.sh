#!/usr/bin/env bash
# Checks the recorded terms of both sequences against the run's search:
# for every n from FROM to TO, the count line of `quorvel-cli --limit 0 n`
# (every decomposition counted) must equal a(n) of docs/b051908.txt, and
# the number of strict lines it lists must equal a(n) of docs/b051907.txt.
#   tools/cross-check.sh [-r RUNS] [FROM [TO [path/to/quorvel-cli]]]
# Every core the process may use is busy: RUNS runs at a time (by default
# as many as there are cores, or n to check if fewer), each on its share
# of the cores, the largest n first, so that the long runs start early
# and the short ones fill the gaps at the end. A run on one thread wastes
# nothing on handing work between threads and waiting for its turn.
set -euo pipefail
cd "$(dirname "$0")/.."

Cores=$(nproc)
Runs=
if [ "${1:-}" = -r ]; then
  Runs=${2:?"-r needs a number of runs"}
  shift 2
fi
case ${Runs:-1} in
  *[!0-9]* | 0) echo "cross-check: -r needs a whole number of at least 1, not '$Runs'" >&2; exit 2 ;;
esac
From=${1:-2}
To=${2:-272}
Cli=${3:-build/cli/quorvel-cli}
if [ -z "$Runs" ]; then
  Runs=$((To - From + 1))
  [ "$Runs" -le "$Cores" ] || Runs=$Cores
  [ "$Runs" -ge 1 ] || Runs=1
fi
Jobs=$((Cores / Runs))
[ "$Jobs" -ge 1 ] || Jobs=1
[ -x "$Cli" ] || { echo "cross-check: '$Cli' is not an executable" >&2; exit 2; }

Results=$(mktemp -d)
trap 'rm -rf "$Results"' EXIT

# One n: the count line and the number of strict lines, which come below
# the three summary lines (without --all only strict lines are listed).
CheckOne() {
  local N=$1
  "$Cli" --jobs "$Jobs" --limit 0 "$N" 2>/dev/null |
    awk 'NR == 1 { First = $0 } END { print First; print NR - 3 }' >"$Results/$N"
}
export -f CheckOne
export Cli Jobs Results

Started=$SECONDS
seq "$To" -1 "$From" | xargs -P "$Runs" -I N bash -c 'CheckOne N'

Status=0
Compared=0
for ((N = From; N <= To; ++N)); do
  { read -r Count && read -r Strict; } <"$Results/$N" || { Count=; Strict=; }
  case $Count in
    "Zerlegungen als ägyptische Zahl = "*) All=${Count##*= } ;;
    *) echo "n = $N: no count line ($Count)" >&2; Status=1; continue ;;
  esac
  ExpectedAll=$(awk -v n="$N" '$1 == n { print $2 }' docs/b051908.txt)
  ExpectedStrict=$(awk -v n="$N" '$1 == n { print $2 }' docs/b051907.txt)
  if [ "$All" != "$ExpectedAll" ] || [ "$Strict" != "$ExpectedStrict" ]; then
    echo "n = $N: the run finds $All ($Strict strict), the b-files say $ExpectedAll ($ExpectedStrict)" >&2
    Status=1
  fi
  Compared=$((Compared + 1))
done
echo "$Compared terms of each sequence compared, n = $From to $To, in $((SECONDS - Started)) s ($Runs at a time, threads each: $Jobs)"
exit $Status
