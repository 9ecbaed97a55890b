// Header lines, term lines, and the checks that let a run resume a file and
// a merge trust its shards. A message about one file names it, so that a
// script running many shards points straight at the one to look at.
#include "BFile.h"

#include "quorvel/Error.h"

#include <algorithm>
#include <charconv>

namespace quorvel::cli {

namespace {

// "2/3" or "1-200": two whole numbers around Separator.
std::optional<std::pair<std::int32_t, std::int32_t>> ParsePair(std::string_view Text,
                                                               char Separator) {
  const std::size_t At = Text.find(Separator);
  // Only the first separator splits the text. A second one stays in the right half, where
  // ParseWhole refuses it, so "1-2-3" gives nothing.
  if (At == std::string_view::npos)
    return std::nullopt;
  const std::optional<std::int32_t> First = ParseWhole(Text.substr(0, At));
  const std::optional<std::int32_t> Second = ParseWhole(Text.substr(At + 1));
  if (!First || !Second)
    return std::nullopt;
  return std::pair{*First, *Second};
}

std::string RangeText(std::int32_t From, std::int32_t To) {
  return std::to_string(From) + "-" + std::to_string(To);
}

// "the b-file of A051908", "shard 2/3 of A051907 for 1-200": what a file
// holds, in the words of the messages.
std::string Describe(const FileKind& Kind) {
  const std::string Id(SequenceId(Kind.Strict));
  if (!Kind.Shard)
    return "the b-file of " + Id;
  return "shard " + std::to_string(Kind.Shard->Index) + "/" + std::to_string(Kind.Shard->Count) +
         " of " + Id + " for " + RangeText(Kind.From, Kind.To);
}

// The header "# A05190x" alone, or followed by a character that cannot
// continue the number (": ...", " (b-file ...)"); a shard header goes on
// with " shard K/N of FROM-TO" and then nothing or ':'.
std::optional<FileKind> ParseHeader(std::string_view Line) {
  // Neither sequence name is a prefix of the other, so the order of the two tries does not matter.
  for (const bool Strict : {false, true}) {
    const std::string Prefix = "# " + std::string(SequenceId(Strict));
    if (!Line.starts_with(Prefix))
      continue;
    std::string_view Rest = Line.substr(Prefix.size());
    // A further digit makes this a longer number, and so another sequence: "# A0519081" is not
    // taken for A051908.
    if (!Rest.empty() && Rest.front() >= '0' && Rest.front() <= '9')
      return std::nullopt;
    FileKind Kind;
    Kind.Strict = Strict;
    constexpr std::string_view ShardWord = " shard ";
    // A b-file leaves Shard empty and From and To at 0; whatever else follows the number is
    // ignored.
    if (!Rest.starts_with(ShardWord))
      return Kind;
    Rest.remove_prefix(ShardWord.size());
    // Drops the explanation that HeaderLine puts after the range. Without a colon, find gives npos
    // and substr keeps all of Rest. "2/3 of 1-200: partial counts" becomes "2/3 of 1-200", which
    // then splits into 2, 3 and 1, 200.
    Rest = Rest.substr(0, Rest.find(':'));
    const std::size_t Of = Rest.find(" of ");
    if (Of == std::string_view::npos)
      return std::nullopt;
    const auto Split = ParsePair(Rest.substr(0, Of), '/');
    const auto Range = ParsePair(Rest.substr(Of + 4), '-');
    // MergeShards relies on these bounds without checking them again: it uses the index minus 1 as
    // a position in a vector of Count slots, and sizes its result from To - From.
    if (!Split || !Range || Split->second < 1 || Split->first < 1 || Split->first > Split->second ||
        Range->first < 1 || Range->first > Range->second)
      return std::nullopt;
    Kind.Shard = ShardSpec{Split->first, Split->second};
    Kind.From = Range->first;
    Kind.To = Range->second;
    return Kind;
  }
  return std::nullopt;
}

// "n a(n)": whole numbers separated by blanks; a carriage return of a file
// written on another system is allowed at the end.
std::optional<Term> ParseTermLine(std::string_view Line) {
  if (Line.ends_with('\r'))
    Line.remove_suffix(1);
  // A line that begins with a blank gives Gap 0 and so an empty text for n, which ParseWhole
  // refuses below.
  const std::size_t Gap = Line.find_first_of(" \t");
  if (Gap == std::string_view::npos)
    return std::nullopt;
  const std::size_t CountAt = Line.find_first_not_of(" \t", Gap);
  if (CountAt == std::string_view::npos)
    return std::nullopt;
  // CountText begins at a non-blank character, so the search from the end always finds one. For "5
  // 12 " it is trimmed to "12"; a third field, as in "5 12 7", leaves a blank inside and fails the
  // digit check.
  std::string_view CountText = Line.substr(CountAt);
  CountText = CountText.substr(0, CountText.find_last_not_of(" \t") + 1);
  const std::optional<std::int32_t> N = ParseWhole(Line.substr(0, Gap));
  if (!N || CountText.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // An Error raised for the count becomes an empty result, so that ParseFile reports it with the
  // file name and line number, which are not known here.
  try {
    return Term{*N, ParseTermCount(CountText)};
  } catch (const Error&) {
    return std::nullopt;
  }
}

} // namespace

std::optional<std::int32_t> ParseWhole(std::string_view Text) {
  // The digit check has to come first because from_chars by itself accepts a leading minus sign
  // and stops quietly at the first character that does not fit. Leading zeros pass: "007" gives 7.
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int32_t Value = 0;
  // Digits alone can still be too large: 2147483648 is one above the int32 maximum, and from_chars
  // reports it through Failure.
  const auto [End, Failure] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Failure != std::errc() || End != Text.data() + Text.size())
    return std::nullopt;
  return Value;
}

bool FileKind::operator==(const FileKind& Other) const {
  // Comparing has_value first makes it valid to dereference Other.Shard once Shard is known to be
  // set. From and To count only for shards, so two b-files of one sequence are equal whatever
  // these fields hold.
  const bool SameShard =
      Shard.has_value() == Other.Shard.has_value() &&
      (!Shard || (Shard->Index == Other.Shard->Index && Shard->Count == Other.Shard->Count &&
                  From == Other.From && To == Other.To));
  return Strict == Other.Strict && SameShard;
}

std::string_view SequenceId(bool Strict) {
  return Strict ? "A051907" : "A051908";
}

// ParseHeader reads this line back, so the "# ", the sequence name, " shard ", "/", " of ", "-"
// and the colon after the range must stay in step with it. The words after the colon are free to
// change.
std::string HeaderLine(const FileKind& Kind) {
  const std::string Id(SequenceId(Kind.Strict));
  if (Kind.Shard) {
    const std::string Count = std::to_string(Kind.Shard->Count);
    return "# " + Id + " shard " + std::to_string(Kind.Shard->Index) + "/" + Count + " of " +
           RangeText(Kind.From, Kind.To) +
           ": partial counts; quorvel-cli --merge adds up shards 1/" + Count + " to " + Count +
           "/" + Count + "\n";
  }
  return "# " + Id + ": n and the number of ways to write n as a sum of " +
         (Kind.Strict ? "different " : "") +
         "parts whose reciprocals add up to 1 (quorvel-cli --sequence" +
         (Kind.Strict ? " --strict" : "") + ")\n";
}

std::string TermLine(std::int32_t N, TermCount Count) {
  return std::to_string(N) + " " + TermCountText(Count) + "\n";
}

ParsedFile ParseFile(std::string_view Text, const std::string& Name) {
  ParsedFile File;
  // For "1 1\n2 0\n3" the last newline is at position 7, so WholeSize is 8, Torn is set and the
  // lone "3" is dropped.
  const std::size_t LastNewline = Text.rfind('\n');
  File.WholeSize = LastNewline == std::string_view::npos ? 0 : LastNewline + 1;
  File.Torn = File.WholeSize < Text.size();
  Text = Text.substr(0, File.WholeSize);
  File.Empty = Text.empty();

  std::size_t LineNumber = 0;
  while (!Text.empty()) {
    // The text was cut just after its last newline, so find always succeeds here and End + 1
    // cannot wrap around from npos.
    const std::size_t End = Text.find('\n');
    const std::string_view Line = Text.substr(0, End);
    Text.remove_prefix(End + 1);
    ++LineNumber;
    // A first line with '#' that is no known header is passed over as a comment and leaves Kind
    // empty, which ResumeFrom and MergeShards refuse. A first line without '#' goes on to be read
    // as a term.
    if (LineNumber == 1) {
      File.Kind = ParseHeader(Line);
      if (File.Kind || Line.starts_with('#'))
        continue;
    }
    if (Line.empty() || Line == "\r" || Line.starts_with('#'))
      continue;
    const std::optional<Term> Parsed = ParseTermLine(Line);
    const std::string Where = Quote(Name) + " line " + std::to_string(LineNumber);
    if (!Parsed)
      throw Error(Where + " is not a line 'n a(n)' of a b-file: " + Quote(Line));
    // The first term may have any n; only later ones are tied to their predecessor.
    if (!File.Terms.empty() && Parsed->N != File.Terms.back().N + 1)
      throw Error(Where + " holds n = " + std::to_string(Parsed->N) +
                  " after n = " + std::to_string(File.Terms.back().N) +
                  ": the terms of a b-file must follow each other without gaps");
    File.Terms.push_back(*Parsed);
  }
  return File;
}

std::int32_t ResumeFrom(const ParsedFile& File, const FileKind& Wanted, std::int32_t From,
                        std::int32_t To, const std::string& Name) {
  // This comes before the check of Kind, because an empty file has no header and would otherwise
  // be refused.
  if (File.Empty)
    return From;
  if (!File.Kind)
    throw Error(Quote(Name) + " does not say which sequence it holds: its first line is not " +
                Quote("# " + std::string(SequenceId(Wanted.Strict)) + " ..."));
  // For a shard file this also compares the split and the range, so a shard can be resumed only
  // with the same K/N and FROM-TO.
  if (!(*File.Kind == Wanted))
    throw Error(Quote(Name) + " holds " + Describe(*File.Kind) + ", not " + Describe(Wanted));
  if (File.Terms.empty())
    return From;
  const std::int32_t First = File.Terms.front().N;
  const std::int32_t Last = File.Terms.back().N;
  if (From < First)
    throw Error(Quote(Name) + " begins at n = " + std::to_string(First) +
                ": a run into it cannot add n = " + std::to_string(From) + " before it; start at " +
                std::to_string(First) + " or use another file");
  if (From > Last + 1)
    throw Error(Quote(Name) + " ends at n = " + std::to_string(Last) + ": a run from " +
                std::to_string(From) + " would leave a gap; start at " + std::to_string(Last + 1) +
                " or earlier");
  // With terms 1 to 50 in the file, a request for 1-200 gives min(51, 201) = 51. A request for
  // 10-30 gives min(51, 31) = 31, one past To, which leaves nothing to compute.
  return std::max(From, std::min(Last + 1, To + 1));
}

std::vector<Term> MergeShards(std::span<const NamedFile> Files) {
  if (Files.empty())
    throw Error("no shard files to merge");
  // All files are checked before any is used, since the code below dereferences Kind and Shard
  // freely.
  for (const NamedFile& File : Files)
    if (!File.Contents.Kind || !File.Contents.Kind->Shard)
      throw Error(Quote(File.Name) +
                  " is not a shard file: its first line is not '# A05190x shard K/N of FROM-TO'");

  const NamedFile& Reference = Files.front();
  const FileKind& Run = *Reference.Contents.Kind;
  // One slot for each shard number, with shard K at position K - 1. The pointers refer into the
  // caller's Files and are not kept after the call.
  std::vector<const NamedFile*> ByIndex(static_cast<std::size_t>(Run.Shard->Count), nullptr);
  for (const NamedFile& File : Files) {
    const FileKind& Kind = *File.Contents.Kind;
    if (Kind.Strict != Run.Strict || Kind.Shard->Count != Run.Shard->Count ||
        Kind.From != Run.From || Kind.To != Run.To)
      throw Error(Quote(File.Name) + " holds " + Describe(Kind) + " but " + Quote(Reference.Name) +
                  " holds " + Describe(Run) + ": they are not shards of one run");
    // A reference to the slot itself, so that the assignment below fills ByIndex; a slot already
    // filled means a duplicate.
    const NamedFile*& Slot = ByIndex[static_cast<std::size_t>(Kind.Shard->Index - 1)];
    if (Slot != nullptr)
      throw Error("shard " + std::to_string(Kind.Shard->Index) + "/" +
                  std::to_string(Kind.Shard->Count) + " is given twice: " + Quote(Slot->Name) +
                  " and " + Quote(File.Name));
    Slot = &File;
  }
  for (std::size_t Index = 0; Index < ByIndex.size(); ++Index)
    if (ByIndex[Index] == nullptr)
      throw Error("shard " + std::to_string(Index + 1) + "/" + std::to_string(Run.Shard->Count) +
                  " of " + SequenceId(Run.Strict).data() + " for " + RangeText(Run.From, Run.To) +
                  " is missing");

  // Both ends are at least 1, so the difference fits in int32; the 1 is added after widening. The
  // range 1-200 gives 200.
  const std::size_t Size = static_cast<std::size_t>(Run.To - Run.From) + 1;
  std::vector<Term> Sums(Size);
  for (std::size_t Index = 0; Index < Size; ++Index)
    Sums[Index].N = Run.From + static_cast<std::int32_t>(Index);
  for (const NamedFile* File : ByIndex) {
    const std::vector<Term>& Terms = File->Contents.Terms;
    // ParseFile lets only consecutive terms through, so with matching size and ends the term at
    // Index has n = From + Index, and the sums below can pair terms by position. The size is
    // compared first, so front() is not called on an empty vector.
    const bool Complete =
        Terms.size() == Size && Terms.front().N == Run.From && Terms.back().N == Run.To;
    if (!Complete)
      throw Error(Quote(File->Name) + " is incomplete: it holds " +
                  (Terms.empty() ? std::string("no terms")
                                 : "the terms " + RangeText(Terms.front().N, Terms.back().N)) +
                  " of " + RangeText(Run.From, Run.To) +
                  "; rerun its shard with --output to complete it");
    for (std::size_t Index = 0; Index < Size; ++Index) {
      // Detects overflow by wraparound: an unsigned sum that wrapped is smaller than either
      // operand. In 8 bits, 200 + 100 would give 44, which is less than 200.
      const TermCount Sum = Sums[Index].Count + Terms[Index].Count;
      if (Sum < Sums[Index].Count)
        throw Error("the sum of the shards for n = " + std::to_string(Sums[Index].N) +
                    " does not fit in 128 bits");
      Sums[Index].Count = Sum;
    }
  }
  return Sums;
}

} // namespace quorvel::cli
