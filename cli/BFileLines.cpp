// Header lines, term lines, and the checks that let a run resume a file. A
// message about a file names it and the line, so that its reader sees at
// once what to look at.
#include "BFileLines.h"

#include "Texts.h"

#include "quorvel/Error.h"

#include <algorithm>
#include <array>

namespace quorvel::cli {

namespace {

// A term line has at most 10 digits of n and 39 of a 128-bit count; a line
// longer than this holds no term and is kept only up to here.
constexpr std::size_t MaxKeptLine = 4096;
// A line quoted in a message is cut after this many bytes.
constexpr std::size_t MaxQuotedLine = 80;

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string QuoteLine(std::string_view Line) {
  if (Line.size() <= MaxQuotedLine)
    return Quote(Line);
  return Quote(std::string(Line.substr(0, MaxQuotedLine)) + "...");
}

struct Member {
  std::string_view Id;
  FileKind Kind;
};

Question Asking(Target::Form Form, bool OddParts = false, bool Coprime = false) {
  return Question{Target{Form, 1, 1}, OddParts, Coprime};
}

// The members of the family that the OEIS has a table of.
const std::array<Member, 6>& Members() {
  using Form = Target::Form;
  static const std::array<Member, 6> List = {{
      {"A051908", {false, Asking(Form::Exact)}},
      {"A051907", {true, Asking(Form::Exact)}},
      {"A270599", {false, Asking(Form::Exact, true)}},
      {"A058360", {false, Asking(Form::Whole)}},
      {"A316854", {false, Asking(Form::Unit)}},
      {"A316898", {false, Asking(Form::Unit, false, true)}},
  }};
  return List;
}

// "partitions of n into odd parts whose reciprocals add up to 2/3".
std::string QuestionInWords(const FileKind& Kind) {
  std::string Words = "partitions of n";
  const Question& Asked = Kind.Asked;
  if (Kind.Strict || Asked.OddParts || Asked.Coprime) {
    Words += " into ";
    Words += Kind.Strict ? "different " : "";
    Words += Asked.OddParts ? "odd " : "";
    Words += "parts";
    Words += Asked.Coprime ? " with greatest common divisor 1" : "";
  }
  Words += " whose reciprocals add up to ";
  switch (Asked.Goal.Kind) {
  case Target::Form::Whole:
    return Words + "a whole number";
  case Target::Form::Unit:
    return Words + "1/k for some whole k";
  case Target::Form::Exact:
    break;
  }
  return Words + TargetText(Asked.Goal);
}

// The options after "--sequence FROM-TO" that ask for a kind of file, one
// row each, in the order a header writes them: the one description of a
// kind that a header is written from and read back into.
struct KindOption {
  std::string_view Name;
  bool TakesValue;
  // The option's value for Kind ("" for one without a value), or nothing
  // when Kind leaves it out.
  std::optional<std::string> (*ValueOf)(const FileKind& Kind);
  // Kind with the option and its value; false for a value it does not take.
  bool (*Apply)(std::string_view Value, FileKind& Kind);
};

const KindOption KindOptions[] = {
    {"--strict", false,
     [](const FileKind& Kind) {
       return Kind.Strict ? std::optional<std::string>("") : std::nullopt;
     },
     [](std::string_view, FileKind& Kind) {
       Kind.Strict = true;
       return true;
     }},
    {"--target", true,
     [](const FileKind& Kind) {
       return Kind.Asked.Goal.IsOne() ? std::nullopt
                                      : std::optional<std::string>(TargetText(Kind.Asked.Goal));
     },
     [](std::string_view Value, FileKind& Kind) {
       // A target that ParseTarget refuses was written by no header: the
       // line is then not a header, and ResumeFrom says what it should be.
       try {
         Kind.Asked.Goal = ParseTarget(Value);
         return true;
       } catch (const Error&) {
         return false;
       }
     }},
    {"--parts", true,
     [](const FileKind& Kind) {
       return Kind.Asked.OddParts ? std::optional<std::string>("odd") : std::nullopt;
     },
     [](std::string_view Value, FileKind& Kind) {
       Kind.Asked.OddParts = true;
       return Value == "odd";
     }},
    {"--coprime", false,
     [](const FileKind& Kind) {
       return Kind.Asked.Coprime ? std::optional<std::string>("") : std::nullopt;
     },
     [](std::string_view, FileKind& Kind) {
       Kind.Asked.Coprime = true;
       return true;
     }},
};

// " --strict --target 2/3": the options that ask for Kind.
std::string OptionsOf(const FileKind& Kind) {
  std::string Options;
  for (const KindOption& Option : KindOptions) {
    const std::optional<std::string> Value = Option.ValueOf(Kind);
    if (!Value)
      continue;
    Options += ' ';
    Options += Option.Name;
    if (Option.TakesValue) {
      Options += ' ';
      Options += *Value;
    }
  }
  return Options;
}

// The kind that the options of OptionsOf ask for; nothing for words that
// are not such options.
std::optional<FileKind> KindOfOptions(std::string_view Options) {
  FileKind Kind;
  const auto NextWord = [&Options]() -> std::optional<std::string_view> {
    if (!Options.starts_with(' '))
      return std::nullopt;
    Options.remove_prefix(1);
    const std::size_t End = std::min(Options.find(' '), Options.size());
    const std::string_view Word = Options.substr(0, End);
    Options.remove_prefix(End);
    return Word;
  };
  while (!Options.empty()) {
    const std::optional<std::string_view> Name = NextWord();
    const auto Option = std::find_if(std::begin(KindOptions), std::end(KindOptions),
                                     [&](const KindOption& Row) { return Name == Row.Name; });
    if (Option == std::end(KindOptions))
      return std::nullopt;
    const std::optional<std::string_view> Value =
        Option->TakesValue ? NextWord() : std::optional<std::string_view>("");
    if (!Value || !Option->Apply(*Value, Kind))
      return std::nullopt;
  }
  return Kind;
}

// "the b-file of A051908": what a file holds, in the words of the messages.
std::string Describe(const FileKind& Kind) {
  const std::optional<std::string_view> Id = SequenceId(Kind);
  return "the b-file of " + (Id ? std::string(*Id) : "the " + QuestionInWords(Kind));
}

// The question of a header in words, read back from its command: the
// options after "--sequence" up to the closing parenthesis, taken only
// when the whole line is the one HeaderLine writes for them.
std::optional<FileKind> ParseWordsHeader(std::string_view Line) {
  constexpr std::string_view Command = "(quorvel-cli --sequence";
  const std::size_t At = Line.rfind(Command);
  if (!Line.starts_with("# n and the number of ") || At == std::string_view::npos ||
      !Line.ends_with(')'))
    return std::nullopt;
  std::string_view Options = Line.substr(At + Command.size());
  Options.remove_suffix(1);
  const std::optional<FileKind> Kind = KindOfOptions(Options);
  if (Kind && HeaderLine(*Kind) == std::string(Line) + "\n")
    return Kind;
  return std::nullopt;
}

// An A-number alone, or followed by a character that cannot continue the
// number (": ...", " (b-file ...)"); or a header in words.
std::optional<FileKind> ParseHeader(std::string_view Line, const std::string& Name) {
  for (const Member& Known : Members()) {
    const std::string Prefix = "# " + std::string(Known.Id);
    if (!Line.starts_with(Prefix))
      continue;
    const std::string_view Rest = Line.substr(Prefix.size());
    if (!Rest.empty() && Rest.front() >= '0' && Rest.front() <= '9')
      return std::nullopt;
    // Earlier versions wrote partial counts under "# A051908 shard K/N of
    // FROM-TO: ..."; resumed as a b-file, they would mix with full counts.
    if (Rest.starts_with(" shard "))
      throw Error(Quote(Name) + " holds the partial counts of a shard, not " +
                  Describe(Known.Kind) + "; this version writes no shards");
    return Known.Kind;
  }
  return ParseWordsHeader(Line);
}

// "n a(n)": whole numbers separated by blanks; a carriage return of a file
// written on another system is allowed at the end.
std::optional<Term> ParseTermLine(std::string_view Line) {
  if (Line.ends_with('\r'))
    Line.remove_suffix(1);
  const std::size_t Gap = Line.find_first_of(" \t");
  if (Gap == std::string_view::npos)
    return std::nullopt;
  const std::size_t CountAt = Line.find_first_not_of(" \t", Gap);
  if (CountAt == std::string_view::npos)
    return std::nullopt;
  std::string_view CountText = Line.substr(CountAt);
  CountText = CountText.substr(0, CountText.find_last_not_of(" \t") + 1);
  const std::optional<std::int32_t> N = ParseWhole(Line.substr(0, Gap));
  if (!N || !IsDigits(CountText))
    return std::nullopt;
  try {
    return Term{*N, ParseTermCount(CountText)};
  } catch (const Error&) {
    return std::nullopt;
  }
}

} // namespace

std::optional<std::string_view> SequenceId(const FileKind& Kind) {
  for (const Member& Known : Members())
    if (Known.Kind == Kind)
      return Known.Id;
  return std::nullopt;
}

std::string ShortName(const FileKind& Kind) {
  const std::optional<std::string_view> Id = SequenceId(Kind);
  return Id ? std::string(*Id) : OptionsOf(Kind).substr(1);
}

std::string HeaderLine(const FileKind& Kind) {
  const std::string Command = "(quorvel-cli --sequence" + OptionsOf(Kind) + ")\n";
  const std::optional<std::string_view> Id = SequenceId(Kind);
  // The two files of sum 1 keep the words they have always had.
  if (Kind.Asked.IsDefault())
    return "# " + std::string(*Id) + ": n and the number of ways to write n as a sum of " +
           (Kind.Strict ? "different " : "") + "parts whose reciprocals add up to 1 " + Command;
  const std::string Words = "n and the number of " + QuestionInWords(Kind) + " ";
  return Id ? "# " + std::string(*Id) + ": " + Words + Command : "# " + Words + Command;
}

std::string TermLine(std::int32_t N, TermCount Count, std::string_view LineEnd) {
  std::string Line = std::to_string(N) + " " + TermCountText(Count);
  Line += LineEnd;
  return Line;
}

FileParser::FileParser(std::string FileName) : Name(std::move(FileName)) {}

void FileParser::Feed(std::string_view Bytes) {
  while (!Bytes.empty()) {
    const std::size_t End = Bytes.find('\n');
    const std::string_view Piece = Bytes.substr(0, End);
    if (!Piece.empty())
      LastByte = Piece.back();
    if (!PassingOver) {
      const std::size_t Room = MaxKeptLine - Line.size();
      Line.append(Piece.substr(0, Room));
      PassingOver = Piece.size() > Room;
    }
    if (End == std::string_view::npos) {
      Offset += Bytes.size();
      return;
    }
    Offset += End + 1;
    TakeLine();
    Line.clear();
    PassingOver = false;
    LastByte = '\0';
    File.WholeSize = Offset;
    Bytes.remove_prefix(End + 1);
  }
}

void FileParser::TakeLine() {
  std::string_view Text = Line;
  ++LineNumber;
  File.Empty = false;
  File.LineEnd = LastByte == '\r' ? "\r\n" : "\n";
  if (LineNumber == 1) {
    if (Text.starts_with(ByteOrderMark))
      Text.remove_prefix(ByteOrderMark.size());
    File.Kind = ParseHeader(Text, Name);
    if (File.Kind || Text.starts_with('#'))
      return;
  }
  if (Text.empty() || Text == "\r" || Text.starts_with('#'))
    return;
  const std::string Where = Quote(Name) + " line " + std::to_string(LineNumber);
  const std::optional<Term> Parsed = PassingOver ? std::nullopt : ParseTermLine(Text);
  if (!Parsed)
    throw Error(Where +
                " is not a line 'n a(n)' of a b-file: " + QuoteLine(PassingOver ? Line : Text));
  if (Parsed->N < 1)
    throw Error(Where + " holds n = " + std::to_string(Parsed->N) +
                ": the terms of a b-file begin at n = 1");
  if (Parsed->N > MaxSequenceN)
    throw Error(Where + " holds n = " + std::to_string(Parsed->N) + ", beyond " +
                std::to_string(MaxSequenceN) + ", the largest n the sequence mode counts");
  if (!File.Terms.empty() && Parsed->N != File.Terms.back().N + 1)
    throw Error(Where + " holds n = " + std::to_string(Parsed->N) +
                " after n = " + std::to_string(File.Terms.back().N) +
                ": the terms of a b-file must follow each other without gaps");
  File.Terms.push_back(*Parsed);
}

ParsedFile FileParser::Finish() {
  File.Torn = Offset > File.WholeSize;
  return std::move(File);
}

ParsedFile ParseFile(std::string_view Text, const std::string& Name) {
  FileParser Parser(Name);
  Parser.Feed(Text);
  return Parser.Finish();
}

std::int32_t ResumeFrom(const ParsedFile& File, const FileKind& Wanted, std::int32_t From,
                        std::int32_t To, const std::string& Name) {
  if (File.Empty)
    return From;
  if (!File.Kind) {
    const std::optional<std::string_view> Id = SequenceId(Wanted);
    std::string Header = HeaderLine(Wanted);
    Header.pop_back();
    throw Error(Quote(Name) + " does not say which sequence it holds: its first line is not " +
                Quote(Id ? "# " + std::string(*Id) + " ..." : Header));
  }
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
  return std::max(From, std::min(Last + 1, To + 1));
}

} // namespace quorvel::cli
