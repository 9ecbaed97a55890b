#!/bin/bash
# The bash completion against the programs: every option their --help
# names is offered, each value offered for an option is one the program
# takes, and a table of command lines gets the words it should.
# usage: CompletionTest.sh COMPLETION QUORVEL-CLI [QUORVEL-MPI]
set -uo pipefail
Completion=$1 Cli=$2 Mpi=${3:-}
# shellcheck source=/dev/null
source "$Completion"
Failures=0
Fail() {
  echo "FAIL: $*"
  Failures=$((Failures + 1))
}

# What Tab offers after the words given, the last one being completed, as
# bash splits them (with = as a word of its own).
Offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quorvel
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

Expect() { # expected words (space separated), then the command line
  local Expected=$1
  shift
  local Got
  Got=$(Offered "$@" | paste -sd' ')
  [[ $Got == "$Expected" ]] || Fail "'$*' offered '$Got', not '$Expected'"
}

# Every option in a program's help, in its usage lines or its text.
HelpOptions() {
  "$1" --help | grep -oE -- '(^|[^A-Za-z0-9-])(--[a-z][a-z-]*|-h)' | grep -oE -- '-.*' | sort -u
}

for Program in "$Cli" $Mpi; do
  Name=$(basename "$Program")
  All=$(Offered "$Name" '')
  Named=$(HelpOptions "$Program")
  for Option in $Named; do
    grep -qxe "$Option" <<<"$All" || Fail "$Name: --help names $Option, which Tab does not offer"
  done
  # And Tab offers nothing the program does not know: an option its help
  # names, "--" where the help names it, or another name of --help.
  Help=$("$Program" --help)
  for Option in $All; do
    grep -qxe "$Option" <<<"$Named" && continue
    [[ $Option == -- ]] && grep -qe '^  --  ' <<<"$Help" && continue
    [[ $("$Program" "$Option" 2>/dev/null) == "$Help" ]] ||
      Fail "$Name: Tab offers $Option, which its --help does not name"
  done
done

# A value Tab offers must be one the command line takes: a run for 11 with
# it must not end with status 2, a command line it cannot use. (A search
# that cannot answer a question ends with status 1, which is no matter of
# the completion.)
HelpText=$("$Cli" --help)
for Option in --format --parts --target; do
  grep -qe "$Option" <<<"$HelpText" || continue
  for Value in $(Offered quorvel-cli "$Option" ''); do
    Status=0
    Output=$("$Cli" "$Option" "$Value" 11 2>&1) || Status=$?
    ((Status != 2)) || Fail "quorvel-cli $Option $Value 11 is refused: $Output"
  done
done
for Value in $(Offered quorvel-cli --sequence 1-9 --order ''); do
  Status=0
  Output=$("$Cli" --sequence 1-9 --order "$Value" 2>&1) || Status=$?
  ((Status == 0)) || Fail "quorvel-cli --sequence 1-9 --order $Value failed: $Output"
done
for Value in $(Offered quorvel-cli --jobs ''); do
  [[ $Value =~ ^[1-9][0-9]*$ ]] || Fail "--jobs offered '$Value'"
done
[[ $(Offered quorvel-cli --jobs '' | wc -l) -ge 1 ]] || Fail "--jobs offered no number"

Folder=$(mktemp -d)
trap 'rm -rf "$Folder"' EXIT
touch "$Folder/b051908.txt" "$Folder/other.txt" "$Folder/with blank.txt"

#      expected                    command line, the last word being completed
Expect "list parts"                quorvel-cli --format ''
Expect "parts"                     quorvel-cli --format p
Expect "parts"                     quorvel-cli --format = p
Expect "--format=parts"            quorvel-cli --format=p
Expect "odd"                       quorvel-cli --parts ''
Expect "unit whole"                quorvel-cli --target ''
Expect "whole"                     quorvel-cli --sequence 1-9 --target w
Expect "largest-first largest-last smallest-first" quorvel-cli --sequence 1-9 --order ''
Expect "smallest-first"            quorvel-mpi --order s
Expect ""                          quorvel-cli --target 3/
Expect ""                          quorvel-cli --limit ''
Expect ""                          quorvel-cli --memory ''
Expect ""                          quorvel-cli --sequence ''
Expect "$Folder/b051908.txt"       quorvel-cli --sequence 1-9 --output "$Folder/b"
Expect "-"                         quorvel-mpi --output -
Offered quorvel-cli --output "$Folder/w" | grep -qxF "$Folder/with blank.txt" ||
  Fail "--output did not offer a file name with a blank as one word"
Expect "--strict"                  quorvel-cli --sequence 1-9 --st
Expect ""                          quorvel-cli --all --st
Expect "--limit"                   quorvel-cli --all --jobs 2 --l
Expect ""                          quorvel-cli --all --jobs=2 --j
Expect "--help"                    quorvel-cli --he
Expect "--exhaustive"              quorvel-cli --e
Expect ""                          quorvel-mpi --e
Expect "--coprime"                 quorvel-mpi --sequence 1-9 --c
Expect ""                          quorvel-cli -- --
Expect ""                          quorvel-cli 8

if ((Failures > 0)); then
  echo "$Failures failures"
  exit 1
fi
echo "every completion as expected"
