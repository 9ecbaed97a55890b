#!/usr/bin/env bash
# Wall time of one count of a(N) (1000 by default) three ways: quorvel-cli
# --sequence N-N, the GP function quorvelcount(N) (gp's start and the
# script's read included) and a C++ program's quorvel::Count(N); each run
# ROUNDS times (5), the three taking turns, and the median of each with its
# ratio to the command line's. All use every core. The core count and the
# machine's load are written first: on a busy machine the ratios are
# rough.
#   bench/library-timing.sh [BUILD_DIR [N [ROUNDS]]]
set -euo pipefail
Build=${1:-build}
N=${2:-1000}
Rounds=${3:-5}
Cli=$Build/cli/quorvel-cli
Cpp=$Build/bench/quorvel-library-count
Script=$Build/bindings/gp/quorvel.gp
for Needed in "$Cli" "$Cpp" "$Script"; do
  [ -e "$Needed" ] || { echo "library-timing.sh: $Needed is missing; build $Build first" >&2; exit 1; }
done
command -v gp >/dev/null || { echo "library-timing.sh: gp (pari-gp) is missing" >&2; exit 1; }

echo "cores: $(nproc); load: $(uptime | sed 's/.*load average: //')"
Expected=$("$Cli" --sequence "$N-$N")
Temp=$(mktemp -d)
trap 'rm -rf "$Temp"' EXIT
printf 'read("%s");\nprint("%s ", quorvelcount(%s));\n' "$Script" "$N" "$N" >"$Temp/count.gp"

Seconds() { # command...: runs it, checks its output, writes its wall time
  local Start End Out
  Start=$(date +%s.%N)
  Out=$("$@")
  End=$(date +%s.%N)
  [ "$Out" = "$Expected" ] || { echo "library-timing.sh: '$*' wrote '$Out', not '$Expected'" >&2; exit 1; }
  awk -v S="$Start" -v E="$End" 'BEGIN { printf "%.3f\n", E - S }' 
}
Median() { sort -n | awk '{ V[NR] = $1 } END { print (NR % 2) ? V[(NR + 1) / 2] : (V[NR / 2] + V[NR / 2 + 1]) / 2 }'; }

for ((Round = 1; Round <= Rounds; ++Round)); do
  Seconds "$Cli" --sequence "$N-$N" >>"$Temp/cli"
  Seconds gp -q -f "$Temp/count.gp" >>"$Temp/gp"
  Seconds "$Cpp" "$N" >>"$Temp/cpp"
done
CliMedian=$(Median <"$Temp/cli")
for Way in cli gp cpp; do
  Median=$(Median <"$Temp/$Way")
  printf '%-4s a(%s): median %.3f s of %d (%s), %.3f x the command line\n' "$Way" "$N" "$Median" \
    "$Rounds" "$(tr '\n' ' ' <"$Temp/$Way" | sed 's/ $//')" \
    "$(awk -v A="$Median" -v B="$CliMedian" 'BEGIN { print A / B }')"
done
