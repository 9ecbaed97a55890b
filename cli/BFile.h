// The files of the sequence mode: b-files (lines "n a(n)" in the OEIS
// format) and shard files (the same lines with partial counts), each headed
// by a comment line that says what it holds; reading them back to resume a
// run, and adding up the shards of one run. Text in, text out: the reading
// and writing of the files themselves is the caller's.
#pragma once

#include "quorvel/SequenceCount.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// Text in single quotes, the way every message of the mode quotes a file
// name or an argument. Built by appending: GCC 12 warns falsely
// (-Wrestrict) about "'" + text.
inline std::string Quote(std::string_view Text) {
  std::string Quoted(1, '\'');
  Quoted += Text;
  Quoted += '\'';
  return Quoted;
}

// Decimal digits only, no sign, no blanks; a value beyond int32 gives
// nothing, as does any other text.
std::optional<std::int32_t> ParseWhole(std::string_view Text);

// What a file holds, as its first line says.
struct FileKind {
  // A051907 (parts all different) rather than A051908.
  bool Strict = false;
  // For a shard file: which part of the work, and of which range; a b-file
  // names no range, so that a later run can extend it.
  std::optional<ShardSpec> Shard;
  std::int32_t From = 0;
  std::int32_t To = 0;

  bool operator==(const FileKind& Other) const;
};

// "A051908" or "A051907".
std::string_view SequenceId(bool Strict);

// The first line of a file of this kind, with its newline, such as
// "# A051908: ..." or "# A051908 shard 2/3 of 1-200: ...".
std::string HeaderLine(const FileKind& Kind);

// One line "n a(n)" with its newline.
std::string TermLine(std::int32_t N, TermCount Count);

struct Term {
  std::int32_t N = 0;
  TermCount Count = 0;
};

struct ParsedFile {
  // From the first line, when it names A051908 or A051907 the way
  // HeaderLine does (a b-file of the OEIS whose first comment begins
  // "# A051908" is taken as well).
  std::optional<FileKind> Kind;
  bool Empty = true;       // no line at all, once a torn last line is dropped
  std::vector<Term> Terms; // gapless and increasing in N
  // Bytes up to the end of the last whole line: a last line without its
  // newline was torn by an interrupted write and is dropped.
  std::size_t WholeSize = 0;
  bool Torn = false;
};

// Reads a file's text; Name is only for messages. Lines other than the
// first may be comments ('#') or empty; every other line must be "n a(n)",
// with n one above the previous line's. Raises quorvel::Error naming the
// file and the line otherwise.
ParsedFile ParseFile(std::string_view Text, const std::string& Name);

// The n a run into an existing file starts at: the file's terms are kept,
// and the run appends the rest of From .. To (nothing when the file already
// reaches To). The request must start inside the file's terms or right
// after them, so that the file stays gapless and is only ever appended to.
// Raises quorvel::Error when the file holds another kind or the range does
// not join on.
std::int32_t ResumeFrom(const ParsedFile& File, const FileKind& Wanted, std::int32_t From,
                        std::int32_t To, const std::string& Name);

struct NamedFile {
  std::string Name;
  ParsedFile Contents;
};

// Adds up the shards 1/N .. N/N of one run, given in any order, into the
// full counts of its range. Raises quorvel::Error for a file that is no
// shard file, shards of different sequences, splits or ranges, a shard
// given twice or missing, and a shard whose terms stop short of its range.
std::vector<Term> MergeShards(std::span<const NamedFile> Files);

} // namespace quorvel::cli
