#!/usr/bin/env bash
# Wall time of one count of a(N) (1000 by default) three ways: quorvel-cli
# --sequence N-N, the GP function quorvelcount(N) (gp's start and the
# script's read included) and a C++ program's quorvel::Count(N); each run
# ROUNDS times (5), the three taking turns, and the median of each with its
# ratio to the command line's, for the wall time and for the processor
# time of all threads. All use every core. The core count and the
# machine's load are written first: on a busy machine the wall times vary
# most.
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

Seconds() { # command...: runs it, checks its output, writes its wall time and
  # its processor time (user and system, all threads), in seconds
  local Times
  Times=$( { TIMEFORMAT='%R %U %S'; time "$@" >"$Temp/out"; } 2>&1)
  [ "$(cat "$Temp/out")" = "$Expected" ] ||
    { echo "library-timing.sh: '$*' wrote '$(cat "$Temp/out")', not '$Expected'" >&2; exit 1; }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$Times"
}
Median() { sort -n | awk '{ V[NR] = $1 } END { print (NR % 2) ? V[(NR + 1) / 2] : (V[NR / 2] + V[NR / 2 + 1]) / 2 }'; }

for ((Round = 1; Round <= Rounds; ++Round)); do
  Seconds "$Cli" --sequence "$N-$N" >>"$Temp/cli"
  Seconds gp -q -f "$Temp/count.gp" >>"$Temp/gp"
  Seconds "$Cpp" "$N" >>"$Temp/cpp"
done
for Column in 1 2; do
  [ "$Column" = 1 ] && What="wall time" || What="processor time"
  Base=$(cut -d' ' -f"$Column" "$Temp/cli" | Median)
  for Way in cli gp cpp; do
    Median=$(cut -d' ' -f"$Column" "$Temp/$Way" | Median)
    printf '%-4s a(%s) %s: median %.3f s of %d (%s), %.3f x the command line\n' "$Way" "$N" \
      "$What" "$Median" "$Rounds" "$(cut -d' ' -f"$Column" "$Temp/$Way" | tr '\n' ' ' | sed 's/ $//')" \
      "$(awk -v A="$Median" -v B="$Base" 'BEGIN { print A / B }')"
  done
done
