#!/bin/bash
# Draws docs/sequences.png: a(n) on a logarithmic scale against n for every
# member of the family that has a b-file, from the b-files that quorvel-cli
# --sequence writes; each curve is named by its file's header line (its
# A-number, or the question in words). Counts nothing itself; terms that are
# zero have no logarithm and are left out.
# Usage: tools/plot-sequences.sh [-o out.png] [b-file ...]
#        (by default every docs/b*.txt and docs/sum-*.txt into
#        docs/sequences.png)
set -euo pipefail

Root=$(cd "$(dirname "$0")/.." && pwd)
Output=$Root/docs/sequences.png
if [[ ${1:-} == -o ]]; then
  Output=${2:?plot-sequences.sh: -o needs a file name}
  shift 2
fi
Files=("$@")
if [[ ${#Files[@]} -eq 0 ]]; then
  Files=("$Root"/docs/b*.txt "$Root"/docs/sum-*.txt)
fi
for File in "${Files[@]}"; do
  if [[ ! -r $File ]]; then
    echo "plot-sequences.sh: cannot read $File; write it with quorvel-cli --sequence FROM-TO --output $File" >&2
    exit 1
  fi
done
if ! command -v gnuplot > /dev/null; then
  Sudo=; [[ $(id -u) -ne 0 ]] && Sudo=sudo
  $Sudo apt-get install -y gnuplot-nox > /dev/null
fi

# A curve's name: the header's A-number, else the sum its words name with
# the rules on its parts, else its words after "# ", shortened.
Plots=()
Shapes=(7 5 9 11 13 1 2 3 6 4)
for File in "${Files[@]}"; do
  Shape=${Shapes[$((${#Plots[@]} % ${#Shapes[@]}))]}
  Header=$(head -n 1 "$File")
  Name=${Header#\# }
  if [[ $Name =~ ^(A[0-9]{6}) ]]; then
    Name=${BASH_REMATCH[1]}
  elif [[ $Name =~ add\ up\ to\ ([^ ]+) ]]; then
    Sum=${BASH_REMATCH[1]}
    # The rules on the parts stay in the name, so that curves of one sum
    # are told apart.
    [[ $Name =~ into\ (different\ )?(odd\ )?parts ]] &&
      Sum="$Sum, ${BASH_REMATCH[1]}${BASH_REMATCH[2]}parts"
    Name="sum $Sum"
  fi
  Name=${Name//\"/}
  if [[ ${#Name} -gt 70 ]]; then
    Name="${Name:0:67}..."
  fi
  Plots+=("\"$File\" using 1:(\$2 > 0 ? \$2 : 1/0) with points linecolor $((${#Plots[@]} + 1)) pointtype $Shape pointsize 0.3 title \"$Name\"")
done
Joined=$(IFS=,; echo "${Plots[*]}")

# gnuplot skips the '#' header lines of a b-file by itself.
gnuplot <<EOF
set terminal pngcairo size 900,600 font "DejaVu Sans,10"
set output "$Output"
set title "Partitions of n counted by the reciprocal sum of their parts"
set xlabel "n"
set ylabel "a(n)"
set logscale y
set format y "10^{%T}"
set grid
set key top left font ",8"
plot $Joined
EOF
echo "plot-sequences.sh: wrote $Output"
