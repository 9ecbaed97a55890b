#!/bin/sh
# Writes a program's manual page from its --help, so that the page says what
# the help says and changes with it.
# usage: help-to-man.sh PROGRAM NAME SUMMARY SOURCE DATE SEE-ALSO OUTPUT [FILES]
#   PROGRAM  the built program, run with --help
#   NAME     its command name, SUMMARY the page's one-line description
#   SOURCE   the page's footer ("Quorvel 0.1.0"), DATE its date ("December 2026")
#   SEE-ALSO the SEE ALSO section's text ("quorvel(1), quorvel-mpi(1)")
#   OUTPUT   the page; gzip-compressed, without a time stamp, if it ends in .gz
#   FILES    a file of roff, put as it is into a FILES section before SEE ALSO
#            (what an installation holds beside the program, which its help
#            cannot know)
#
# The help's shape: "Usage:" lines (a new one starts with NAME, others
# continue the one above), a blank line, paragraphs, and sections headed by
# a line "Title:" whose entries are "  --option ARG  text" with the text
# going on in lines indented further. Other indented lines are shown as
# they are.
set -eu
[ $# -eq 7 ] || [ $# -eq 8 ] ||
  { echo "usage: $0 PROGRAM NAME SUMMARY SOURCE DATE SEE-ALSO OUTPUT [FILES]" >&2; exit 2; }
Program=$1 Name=$2 Summary=$3 Source=$4 Date=$5 SeeAlso=$6 Output=$7 Files=${8:-}
[ -z "$Files" ] || [ -r "$Files" ] || { echo "$0: cannot read $Files" >&2; exit 1; }

Help=$(LC_ALL=C.UTF-8 "$Program" --help)
Page=$(printf '%s\n' "$Help" | awk -v Name="$Name" -v Summary="$Summary" -v Source="$Source" \
  -v Date="$Date" -v SeeAlso="$SeeAlso" -v Files="$Files" '
# Backslashes and leading dots or quotes would be read as requests; a
# hyphen outside a word is a minus, so that options can be copied.
function Escape(Text,    Out, Character, Before, After, Index) {
  gsub(/\\/, "\\e", Text)
  Out = ""
  for (Index = 1; Index <= length(Text); ++Index) {
    Character = substr(Text, Index, 1)
    Before = substr(Text, Index - 1, 1)
    After = substr(Text, Index + 1, 1)
    if (Character == "-" && !(Before ~ /[A-Za-z]/ && After ~ /[A-Za-z]/))
      Character = "\\-"
    Out = Out Character
  }
  if (Out ~ /^[.\047]/)
    Out = "\\&" Out
  return Out
}
# Option names and literal values in bold, placeholders (FILE, FROM-TO) in
# italics.
function Term(Text,    Words, Count, Index, Word, Comma, Out) {
  Count = split(Text, Words, " ")
  Out = ""
  for (Index = 1; Index <= Count; ++Index) {
    Word = Words[Index]
    Comma = ""
    if (Word ~ /,$/) { Comma = ","; Word = substr(Word, 1, length(Word) - 1) }
    if (Word ~ /^[A-Z][A-Z0-9_\/-]*$/)
      Out = Out (Out == "" ? "" : " ") "\\fI" Escape(Word) "\\fR" Comma
    else
      Out = Out (Out == "" ? "" : " ") "\\fB" Escape(Word) "\\fR" Comma
  }
  return Out
}
function Strip(Text) { sub(/^[ \t]+/, "", Text); sub(/[ \t]+$/, "", Text); return Text }
function EndLiteral() { if (InLiteral) { print ".fi"; print ".RE"; InLiteral = 0 } }
BEGIN {
  Upper = toupper(Name); gsub(/-/, "\\-", Upper)
  printf ".TH %s 1 \"%s\" \"%s\" \"User Commands\"\n", Upper, Date, Source
  # Option names must not be split at a line end.
  print ".nh"; print ".ad l"
  print ".SH NAME"
  print Escape(Name) " \\- " Escape(Summary)
  State = "start"; Usages = 0; InLiteral = 0; InOption = 0; NewParagraph = 0; Column = 0
}
State == "start" && /^Usage: / { State = "usage"; Usage[++Usages] = Strip(substr($0, 8)); next }
State == "usage" {
  if ($0 ~ /^[ \t]*$/) {
    print ".SH SYNOPSIS"
    for (Index = 1; Index <= Usages; ++Index) {
      if (Index > 1) print ".br"
      Rest = Usage[Index]
      sub("^" Name "[ ]*", "", Rest)
      print ".B " Escape(Name)
      if (Rest != "") print Escape(Rest)
    }
    print ".SH DESCRIPTION"
    State = "body"; NewParagraph = 0
  } else {
    Line = Strip($0)
    if (index(Line, Name " ") == 1 || Line == Name) Usage[++Usages] = Line
    else Usage[Usages] = Usage[Usages] " " Line
  }
  next
}
State != "body" { next }
/^[ \t]*$/ { EndLiteral(); InOption = 0; NewParagraph = 1; next }
/^[A-Z][^ ].*:$/ && length($0) < 40 {
  EndLiteral(); InOption = 0; NewParagraph = 0; Column = 0
  Title = substr($0, 1, length($0) - 1)
  if (Title == "Options" && !SawOptions) { print ".SH OPTIONS"; SawOptions = 1 }
  else print ".SS \"" Escape(Title) "\""
  next
}
# The text after an option starts two blanks or more after it, or, where
# the option fills its room up to one blank, at the column where the texts
# of the section start; a list of options that goes on past that column
# ("--target R, --parts odd, --coprime") is the term whole.
/^  +-/ {
  EndLiteral()
  Indent = match($0, /[^ ]/) - 1
  Line = substr($0, Indent + 1)
  print ".TP"
  if (match(Line, /  +/)) {
    Column = Indent + RSTART + RLENGTH - 1
    print Term(substr(Line, 1, RSTART - 1))
    print Escape(Strip(substr(Line, RSTART)))
  } else if (Column > Indent && substr($0, Column, 1) == " " && substr($0, Column + 1, 1) != " " &&
             length($0) > Column && substr($0, Column + 1) !~ /, -/) {
    print Term(Strip(substr($0, 1, Column)))
    print Escape(Strip(substr($0, Column + 1)))
  } else print Term(Line)
  InOption = 1; NewParagraph = 0
  next
}
/^[ \t]/ {
  if (InOption) { Column = match($0, /[^ ]/) - 1; print Escape(Strip($0)); next }
  if (!InLiteral) { print ".RS"; print ".nf"; InLiteral = 1 }
  print Escape(Strip($0))
  next
}
{
  EndLiteral()
  if (NewParagraph || InOption) print ".PP"
  InOption = 0; NewParagraph = 0
  print Escape($0)
}
END {
  EndLiteral()
  if (State != "body") { print "help-to-man.sh: the help has no Usage: lines and a blank line after them" > "/dev/stderr"; exit 1 }
  # Read with getline, which leaves its backslashes as they are.
  if (Files != "") {
    print ".SH FILES"
    while ((getline Line < Files) > 0) print Line
    close(Files)
  }
  print ".SH \"SEE ALSO\""
  print Escape(SeeAlso)
}
')

case $Output in
  *.gz) printf '%s\n' "$Page" | gzip -9n > "$Output" ;;
  *) printf '%s\n' "$Page" > "$Output" ;;
esac
