#!/bin/bash
# help-to-man.sh on a small help of each shape it reads: usage lines that
# go on, paragraphs, an indented example, sections of options whose text
# starts after two blanks, after one blank at the section's column, or on
# the next line, and a list of options as one term; and a FILES section
# taken as it is.
# usage: HelpToManTest.sh HELP-TO-MAN
set -uo pipefail
Converter=$1
Folder=$(mktemp -d)
trap 'rm -rf "$Folder"' EXIT
cat >"$Folder/demo" <<'PROGRAM'
#!/bin/sh
cat <<'HELP'
Usage: demo [--all] [--parts odd]
            [--] NUMBER
       demo --range FROM-TO

Counts things; see --all.
.dot at a line's start, and a back\slash.

  demo --all 11

Options:
  --all       every one
  --parts odd only odd ones, which
              go on here
  --format FORMAT
              "list" or "parts"
  -h, --help  this help

Range mode:
  --range FROM-TO  the range
  --all, --parts odd, --strict
                   what they do in this mode
HELP
PROGRAM
chmod +x "$Folder/demo"
printf '%s\n' '.TP' '.I /usr/share/demo/' 'the data, with a back\eslash' >"$Folder/files"
sh "$Converter" "$Folder/demo" demo "counts things" "Demo 1" "May 2026" "other(1)" "$Folder/demo.1" \
  "$Folder/files" || { echo "FAIL: help-to-man.sh failed"; exit 1; }
Page=$(cat "$Folder/demo.1")

Failures=0
# Each expected line must be in the page, in this order.
Rest=$Page
while IFS= read -r Expected; do
  [[ -z $Expected ]] && continue
  if [[ $Rest == *"$Expected"* ]]; then
    Rest=${Rest#*"$Expected"}
  else
    echo "FAIL: not found (in order): $Expected"
    Failures=$((Failures + 1))
  fi
done <<'EXPECTED'
.TH DEMO 1 "May 2026" "Demo 1" "User Commands"
.SH NAME
demo \- counts things
.SH SYNOPSIS
.B demo
[\-\-all] [\-\-parts odd] [\-\-] NUMBER
.br
.B demo
\-\-range FROM-TO
.SH DESCRIPTION
Counts things; see \-\-all.
\&.dot at a line's start, and a back\eslash.
.RS
.nf
demo \-\-all 11
.fi
.RE
.SH OPTIONS
.TP
\fB\-\-all\fR
every one
.TP
\fB\-\-parts\fR \fBodd\fR
only odd ones, which
go on here
.TP
\fB\-\-format\fR \fIFORMAT\fR
"list" or "parts"
.TP
\fB\-h\fR, \fB\-\-help\fR
this help
.SS "Range mode"
.TP
\fB\-\-range\fR \fIFROM-TO\fR
the range
.TP
\fB\-\-all\fR, \fB\-\-parts\fR \fBodd\fR, \fB\-\-strict\fR
what they do in this mode
.SH FILES
.TP
.I /usr/share/demo/
the data, with a back\eslash
.SH "SEE ALSO"
other(1)
EXPECTED
Warnings=$(LC_ALL=C.UTF-8 man --warnings -l "$Folder/demo.1" 2>&1 >/dev/null)
[[ -z $Warnings ]] || { echo "FAIL: $Warnings"; Failures=$((Failures + 1)); }

if ((Failures > 0)); then
  echo "$Failures failures"
  exit 1
fi
echo "the page as expected"
