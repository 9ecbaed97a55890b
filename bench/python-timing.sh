#!/usr/bin/env bash
# The Python module against quorvel-cli on the same machine, run back to
# back so that both see the same load: quorvel.count(1000) against
# quorvel-cli --sequence 1000-1000, and the 73 million decompositions of 487
# read from quorvel.decompositions against quorvel-cli writing them to
# /dev/null. Each figure is a whole process's, start-up included: the wall
# time, and the processor time of all its threads, which a busy machine
# stretches less.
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
Times=$(mktemp)
Output=$(mktemp)
trap 'rm -f "$Times" "$Output"' EXIT

Measure() { # command... : prints "wall cpu" of the command in seconds
  /usr/bin/time -o "$Times" -f '%e %U %S' "$@" >"$Output"
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$Times"
}

Div() { awk -v A="$1" -v B="$2" 'BEGIN { printf "%.3f", A / B }'; }

echo "cores: $(nproc)"
echo "ratio: Python's over quorvel-cli's (times for the count, rates for the listing)"
for Run in $(seq "$Repeats"); do
  echo "run $Run, load $(cut -d' ' -f1 /proc/loadavg)"
  read -r CliWall CliCpu < <(Measure "$Cli" --sequence 1000-1000)
  read -r PyWall PyCpu < <(Measure "$Python" -c 'import quorvel; print(quorvel.count(1000))')
  printf '  count(1000)  quorvel-cli %7.2f s wall %7.2f s cpu  Python %7.2f s wall %7.2f s cpu  ratio %.3f wall %.3f cpu\n' \
    "$CliWall" "$CliCpu" "$PyWall" "$PyCpu" "$(Div "$PyWall" "$CliWall")" "$(Div "$PyCpu" "$CliCpu")"
  read -r ListCli _ < <(Measure sh -c "\"$Cli\" --all --limit 0 --format parts 487 >/dev/null")
  read -r ListPy _ < <(Measure "$Python" -c 'import quorvel
print(sum(1 for _ in quorvel.decompositions(487, limit=None)))')
  Listed=$(cat "$Output")
  CliRate=$(Div "$Listed" "$ListCli")
  PyRate=$(Div "$Listed" "$ListPy")
  printf '  listing 487  (%s) quorvel-cli %9.0f a second     Python %9.0f a second     ratio %.3f\n' "$Listed" \
    "$CliRate" "$PyRate" "$(Div "$PyRate" "$CliRate")"
done
