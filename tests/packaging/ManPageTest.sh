#!/bin/bash
# The manual pages as man shows them: no warning from the formatter, a NAME
# line that whatis can read, a FILES section, and for a page made from a
# program's --help every option that the help names.
# usage: ManPageTest.sh PAGE[=PROGRAM]...
set -uo pipefail
export LC_ALL=C.UTF-8 MANWIDTH=80
Failures=0
Fail() {
  echo "FAIL: $*"
  Failures=$((Failures + 1))
}

for Argument in "$@"; do
  Page=${Argument%%=*} Program=
  [[ $Argument == *=* ]] && Program=${Argument#*=}
  Name=$(basename "$Page") Name=${Name%.gz} Name=${Name%.1}
  Warnings=$(man --warnings -l "$Page" 2>&1 >/dev/null)
  [[ -z $Warnings ]] || Fail "$Name: $Warnings"
  Whatis=$(lexgrog "$Page" 2>&1) || Fail "$Name: lexgrog: $Whatis"
  [[ $Whatis == *"\"$Name - "* ]] || Fail "$Name: whatis reads '$Whatis'"
  Shown=$(man -l "$Page" 2>/dev/null)
  grep -qx 'FILES' <<<"$Shown" || Fail "$Name: no FILES section, to say where the b-files are"
  [[ -n $Program ]] || continue
  for Option in $("$Program" --help | grep -oE -- '(^|[^A-Za-z0-9-])--[a-z][a-z-]*' |
                  grep -oE -- '--.*' | sort -u); do
    grep -qe "$Option" <<<"$Shown" || Fail "$Name: --help names $Option, the page does not"
  done
done

if ((Failures > 0)); then
  echo "$Failures failures"
  exit 1
fi
echo "every page as expected"
