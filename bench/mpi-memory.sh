#!/usr/bin/env bash
# The memory and time of one quorvel-mpi job on this machine: the peak over
# time of the sum of the ranks' Pss (proportional set size, so that pages
# the ranks share, such as a table of completions held once per node, count
# once in all), sampled every 0.5 s from /proc/PID/smaps_rollup, with the
# wall time and the CPU time of mpirun and its children (/usr/bin/time -v)
# and the load average before and after; also the most Pss that one rank
# held in any sample, since a rank's own peak bounds how many fit a node.
#
#   bench/mpi-memory.sh MPIRUN_ARGUMENTS...
#   bench/mpi-memory.sh -np 4 --bind-to none build/mpi/quorvel-mpi \
#     --sequence 1500-1500 --jobs 1 --memory 2900M --output /tmp/f.txt
set -euo pipefail
[ $# -gt 0 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
Extra=()
[ "$(id -u)" -eq 0 ] && Extra=(--allow-run-as-root)
TimeLog=$(mktemp)
trap 'rm -f "$TimeLog"' EXIT
echo "load before: $(cat /proc/loadavg)"
/usr/bin/time -v -o "$TimeLog" mpirun "${Extra[@]}" "$@" &
Launcher=$!

# Every process below Root whose name is quorvel-mpi.
Ranks() {
  local Pending=("$1") Found=() P
  while [ ${#Pending[@]} -gt 0 ]; do
    P=${Pending[0]}
    Pending=("${Pending[@]:1}")
    for C in $(cat /proc/"$P"/task/*/children 2>/dev/null); do
      Pending+=("$C")
      [ "$(cat /proc/"$C"/comm 2>/dev/null)" = quorvel-mpi ] && Found+=("$C")
    done
  done
  echo "${Found[@]:-}"
}

Peak=0
PeakRanks=0
RankPeak=0
while kill -0 "$Launcher" 2>/dev/null; do
  Sum=0
  Count=0
  for P in $(Ranks "$Launcher"); do
    Kb=$(awk '/^Pss:/ {print $2}' /proc/"$P"/smaps_rollup 2>/dev/null || true)
    [ -n "$Kb" ] && { Sum=$((Sum + Kb)); Count=$((Count + 1)); }
    [ -n "$Kb" ] && [ "$Kb" -gt "$RankPeak" ] && RankPeak=$Kb
  done
  if [ "$Sum" -gt "$Peak" ]; then
    Peak=$Sum
    PeakRanks=$Count
  fi
  sleep 0.5
done
Status=0
wait "$Launcher" || Status=$?
echo "load after: $(cat /proc/loadavg)"
Wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$TimeLog")
User=$(awk -F': ' '/User time/ {print $2}' "$TimeLog")
System=$(awk -F': ' '/System time/ {print $2}' "$TimeLog")
echo "exit status $Status, wall $Wall, CPU $(echo "$User + $System" | bc) s (user $User, system $System)"
echo "peak sum of Pss: $(echo "scale=3; $Peak / 1048576" | bc) GiB over $PeakRanks ranks"
echo "largest Pss of one rank: $(echo "scale=3; $RankPeak / 1048576" | bc) GiB"
exit "$Status"
