#!/usr/bin/env bash
# Checks the recorded terms of both sequences against the run's search:
# for every n from FROM to TO, the count line of `quorvel-cli --limit 0 n`
# (every decomposition counted, on every core the process may use) must
# equal a(n) of docs/b051908.txt, and the number of strict lines it lists
# must equal a(n) of docs/b051907.txt. The n run one after the other, each
# on all cores.
#   tools/cross-check.sh [FROM [TO [path/to/quorvel-cli]]]
set -euo pipefail
cd "$(dirname "$0")/.."
From=${1:-2}
To=${2:-272}
Cli=${3:-build/cli/quorvel-cli}

Status=0
Compared=0
Started=$SECONDS
for ((N = From; N <= To; ++N)); do
  # Without --all only the strict decompositions are listed, below the
  # three summary lines.
  Out=$("$Cli" --limit 0 "$N" 2>/dev/null)
  Count=${Out%%$'\n'*}
  Strict=$(($(printf '%s\n' "$Out" | wc -l) - 3))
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
echo "$Compared terms of each sequence compared, n = $From to $To, in $((SECONDS - Started)) s"
exit $Status
