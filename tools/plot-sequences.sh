#!/bin/bash
# Draws docs/sequences.png: a(n) on a logarithmic scale against n for A051908
# (all decompositions) and A051907 (parts all different), from the b-files
# that quorvel-cli --sequence writes. Counts nothing itself; terms that are
# zero have no logarithm and are left out.
# Usage: tools/plot-sequences.sh [b051908.txt b051907.txt [out.png]]
set -euo pipefail

Root=$(cd "$(dirname "$0")/.." && pwd)
All=${1:-$Root/docs/b051908.txt}
Strict=${2:-$Root/docs/b051907.txt}
Output=${3:-$Root/docs/sequences.png}
for File in "$All" "$Strict"; do
  if [[ ! -r $File ]]; then
    echo "plot-sequences.sh: cannot read $File; write it with quorvel-cli --sequence FROM-TO --output $File" >&2
    exit 1
  fi
done
if ! command -v gnuplot > /dev/null; then
  Sudo=; [[ $(id -u) -ne 0 ]] && Sudo=sudo
  $Sudo apt-get install -y gnuplot-nox > /dev/null
fi

# gnuplot skips the '#' header lines of a b-file by itself.
gnuplot <<EOF
set terminal pngcairo size 800,500 font "DejaVu Sans,10"
set output "$Output"
set title "Decompositions of n into parts whose reciprocals add up to 1"
set xlabel "n"
set ylabel "a(n)"
set logscale y
set format y "10^{%T}"
set grid
set key top left
plot "$All" using 1:(\$2 > 0 ? \$2 : 1/0) with points pointtype 7 pointsize 0.4 title "A051908, all decompositions", \
     "$Strict" using 1:(\$2 > 0 ? \$2 : 1/0) with points pointtype 7 pointsize 0.4 title "A051907, parts all different"
EOF
echo "plot-sequences.sh: wrote $Output"
