#!/bin/sh
# docs/gp.md's worked example, given to gp with the script named on its
# first line replaced by SCRIPT: what gp writes must be the page's text.
#   GpDocTest.sh DOCS_GP_MD SCRIPT
set -eu
Page=$1
Script=$2
Temp=$(mktemp -d)
trap 'rm -rf "$Temp"' EXIT
# The page's last GP block and the text block after it.
awk '/^```gp$/ { In = 1; Block = ""; next } In && /^```$/ { In = 0; Last = Block; next }
     In { Block = Block $0 "\n" } END { printf "%s", Last }' "$Page" >"$Temp/example.gp"
awk '/^```gp$/ { Seen++ } /^```text$/ { In = 1; Block = ""; next } In && /^```$/ { In = 0; Last = Block; next }
     In { Block = Block $0 "\n" } END { printf "%s", Last }' "$Page" >"$Temp/expected.out"
head -n 1 "$Temp/example.gp" | grep -q '^read("/usr/share/quorvel/gp/quorvel.gp");$'
[ -s "$Temp/expected.out" ]
{
  echo "read(\"$Script\");"
  tail -n +2 "$Temp/example.gp"
} >"$Temp/run.gp"
gp -q -f <"$Temp/run.gp" >"$Temp/got.out"
diff "$Temp/expected.out" "$Temp/got.out"
echo "docs/gp.md's example writes what the page shows"
