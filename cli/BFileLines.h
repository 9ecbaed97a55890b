// The lines of the sequence mode's b-files: "n a(n)" in the OEIS format,
// headed by a comment line that says which sequence they hold (its A-number
// where the OEIS has one, the question in words otherwise), and their
// reading back, piece by piece, to resume a run. Text in, text out:
// opening, locking and writing the files themselves is the b-file
// writer's (BFileWriter.h).
#pragma once

#include "quorvel/Question.h"
#include "quorvel/count/SequenceCount.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cli {

// What a file holds, as its first line says.
struct FileKind {
  // Only partitions whose parts are all different (A051907 for sum 1).
  bool Strict = false;
  // The reciprocal sum and the rules on the parts; sum 1 by default.
  Question Asked;

  bool operator==(const FileKind& Other) const = default;
};

// The A-number of the sequence a kind of file holds ("A051908"); nothing
// for the questions the OEIS has no table of.
std::optional<std::string_view> SequenceId(const FileKind& Kind);

// The A-number, or where there is none the options that ask the question
// ("--target 2/3 --parts odd"): a label for the progress bar.
std::string ShortName(const FileKind& Kind);

// The first line of a new file, with its newline: "# A051908: ..." where
// there is an A-number, "# n and the number of partitions of n whose
// reciprocals add up to 2/3 (quorvel-cli --sequence --target 2/3)" where
// there is none; both end in the command that counts the file.
std::string HeaderLine(const FileKind& Kind);

// One line "n a(n)" ending in LineEnd.
std::string TermLine(std::int32_t N, TermCount Count, std::string_view LineEnd = "\n");

struct Term {
  std::int32_t N = 0;
  TermCount Count = 0;
};

struct ParsedFile {
  // From the first line, when it is a HeaderLine (a b-file of the OEIS
  // whose first comment begins with its A-number, "# A051908", is taken as
  // well).
  std::optional<FileKind> Kind;
  bool Empty = true;       // no line at all, once a torn last line is dropped
  std::vector<Term> Terms; // gapless and increasing in N, 1 <= N <= MaxSequenceN
  // Bytes up to the end of the last whole line: a last line without its
  // newline was torn by an interrupted write and is dropped.
  std::size_t WholeSize = 0;
  bool Torn = false;
  // The line end of the last whole line, "\n" or "\r\n": lines appended
  // to the file keep its convention.
  std::string LineEnd = "\n";
};

// Reads a file's text in pieces of any size, so that a file is never held
// whole: only its terms are kept, and a line that cannot be a term line
// (a comment, or text too long for one) is passed over as it arrives. Lines
// other than the first may be comments ('#') or empty; every other line
// must be "n a(n)", with n one above the previous line's. A UTF-8 byte-order
// mark before the first line, as some editors write it, is passed over.
// Raises quorvel::Error naming the file and the line otherwise.
class FileParser {
public:
  // Name is only for messages.
  explicit FileParser(std::string Name);

  void Feed(std::string_view Bytes);
  // After the last piece.
  ParsedFile Finish();

private:
  void TakeLine();

  std::string Name;
  ParsedFile File;
  // The line so far, up to the length a term line or a header can have;
  // PassingOver once it went beyond, LastByte its last byte before '\n'.
  std::string Line;
  bool PassingOver = false;
  char LastByte = '\0';
  std::size_t Offset = 0;
  std::size_t LineNumber = 0;
};

// The whole text at once.
ParsedFile ParseFile(std::string_view Text, const std::string& Name);

// The n a run into an existing file starts at: the file's terms are kept,
// and the run appends the rest of From .. To (nothing when the file already
// reaches To). The request must start inside the file's terms or right
// after them, so that the file stays gapless and is only ever appended to.
// Raises quorvel::Error when the file holds another kind or the range does
// not join on.
std::int32_t ResumeFrom(const ParsedFile& File, const FileKind& Wanted, std::int32_t From,
                        std::int32_t To, const std::string& Name);

} // namespace quorvel::cli
