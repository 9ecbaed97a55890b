#!/usr/bin/env bash
# The Python module against quorvel-cli on the same machine, run back to
# back so that both see the same load: quorvel.count(1000) against
# quorvel-cli --sequence 1000-1000, and the 73 million decompositions of 487
# read from quorvel.decompositions against quorvel-cli writing them to
# /dev/null. Each time is a whole process's, start-up included.
#   bench/python-timing.sh [BUILD-DIR [REPEATS]]   (build and 3 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
Build=${1:-build}
Repeats=${2:-3}
Cli=$Build/cli/quorvel-cli
Python=/usr/bin/python3
export PYTHONPATH=$Build/bindings/python
[ -x "$Cli" ] || { echo "no $Cli: build first" >&2; exit 1; }
"$Python" -c 'import quorvel' || { echo "no Python module in $PYTHONPATH" >&2; exit 1; }

Seconds() { # command... : prints the wall time of the command in seconds
  local Start End
  Start=$(date +%s.%N)
  "$@" >/dev/null
  End=$(date +%s.%N)
  awk -v S="$Start" -v E="$End" 'BEGIN { printf "%.3f", E - S }'
}

Div() { awk -v A="$1" -v B="$2" 'BEGIN { printf "%.3f", A / B }'; }

Listed=$("$Python" -c 'import quorvel; print(sum(1 for _ in quorvel.decompositions(487, limit=None)))')
echo "cores: $(nproc); decompositions of 487: $Listed"
printf '%-4s %-6s %10s %10s %7s %12s %12s %7s\n' run load count-cli count-py ratio \
  list-cli/s list-py/s ratio
for Run in $(seq "$Repeats"); do
  Load=$(cut -d' ' -f1 /proc/loadavg)
  CountCli=$(Seconds "$Cli" --sequence 1000-1000)
  CountPy=$(Seconds "$Python" -c 'import quorvel; print(quorvel.count(1000))')
  ListCli=$(Seconds sh -c "\"$Cli\" --all --limit 0 --format parts 487 >/dev/null")
  ListPy=$(Seconds "$Python" -c 'import quorvel
for _ in quorvel.decompositions(487, limit=None): pass')
  printf '%-4s %-6s %9.2fs %9.2fs %6.3fx %12.0f %12.0f %6.3fx\n' "$Run" "$Load" \
    "$CountCli" "$CountPy" "$(Div "$CountPy" "$CountCli")" "$(Div "$Listed" "$ListCli")" \
    "$(Div "$Listed" "$ListPy")" "$(Div "$ListCli" "$ListPy")"
done
echo "ratio: Python's time over quorvel-cli's for the count, Python's rate over"
echo "quorvel-cli's for the listing; load: the 1-minute load average before the run"
