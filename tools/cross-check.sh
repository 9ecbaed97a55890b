#!/usr/bin/env bash
# Checks the recorded terms of both sequences against the run's search:
# for every n from FROM to TO, the count line of `quorvel-cli n` must equal
# a(n) of docs/b051908.txt, and the number of strict lines it lists must
# equal a(n) of docs/b051907.txt. The run counts exactly only while it ends
# by itself, below its limit of 128000 decompositions, which holds up to
# n = 272.
#   tools/cross-check.sh [FROM [TO [path/to/quorvel-cli]]]
set -euo pipefail
cd "$(dirname "$0")/.."
From=${1:-2}
To=${2:-272}
Cli=${3:-build/cli/quorvel-cli}
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

seq "$From" "$To" | xargs -P "$(nproc)" -I{} sh -c "'$Cli' {} 2>/dev/null > '$Work/{}'"

Status=0
Compared=0
for ((N = From; N <= To; ++N)); do
  Count=$(head -n 1 "$Work/$N")
  case $Count in
    "Zerlegungen als ägyptische Zahl = "*) ;;
    *) echo "n = $N: the run ended at its limit ($Count); no exact count" >&2; Status=1; continue ;;
  esac
  All=${Count##*= }
  Strict=$(($(wc -l < "$Work/$N") - 3))
  ExpectedAll=$(awk -v n="$N" '$1 == n { print $2 }' docs/b051908.txt)
  ExpectedStrict=$(awk -v n="$N" '$1 == n { print $2 }' docs/b051907.txt)
  if [ "$All" != "$ExpectedAll" ] || [ "$Strict" != "$ExpectedStrict" ]; then
    echo "n = $N: the run finds $All ($Strict strict), the b-files say $ExpectedAll ($ExpectedStrict)" >&2
    Status=1
  fi
  Compared=$((Compared + 1))
done
echo "$Compared terms of each sequence compared, n = $From to $To"
exit $Status
