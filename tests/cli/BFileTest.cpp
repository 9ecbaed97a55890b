// The sequence mode's files as text: headers that say what a file holds,
// term lines, reading a file back in pieces (torn last line, gaps, foreign
// lines, line ends), and where a resumed run starts.
#include "BFileLines.h"

#include "quorvel/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::cli;

// Strict true stands for A051907 and false for A051908, as the tests below pair them; whatever
// else a FileKind holds keeps its default.
FileKind BFileOf(bool Strict) {
  FileKind Kind;
  Kind.Strict = Strict;
  return Kind;
}

// The message of the quorvel::Error that Action raises, or "" if none.
template <typename ActionType> std::string FailureOf(ActionType Action) {
  // Only quorvel::Error is turned into text. An exception of another type passes through to
  // GoogleTest and fails the test, so it cannot be mistaken for "no failure".
  try {
    Action();
  } catch (const Error& Failure) {
    return Failure.what();
  }
  return "";
}

TEST(BFile, EachKindOfFileIsKnownAgainByItsHeader) {
  // The literal pins the non-strict header to the byte, its line end included; the strict one is
  // checked only by the round trip in the loop below.
  EXPECT_EQ(HeaderLine(BFileOf(false)),
            "# A051908: n and the number of ways to write n as a sum of parts whose reciprocals "
            "add up to 1 (quorvel-cli --sequence)\n");
  for (const FileKind& Kind : {BFileOf(false), BFileOf(true)}) {
    const ParsedFile File = ParseFile(HeaderLine(Kind), "f");
    // An ASSERT, since the next line dereferences Kind: a failure here leaves the test instead of
    // reading an empty value.
    ASSERT_TRUE(File.Kind) << HeaderLine(Kind);
    EXPECT_TRUE(*File.Kind == Kind) << HeaderLine(Kind);
    // A header alone already makes a file not Empty, though it holds no terms.
    EXPECT_FALSE(File.Empty);
    EXPECT_TRUE(File.Terms.empty());
  }
  // Without this line, a comparison that called any two kinds equal would pass the round trip
  // above.
  EXPECT_FALSE(BFileOf(false) == BFileOf(true));
  // An editor's byte-order mark before the header hides nothing.
  const ParsedFile Marked = ParseFile("\xEF\xBB\xBF# A051907: by hand\n1 1\n", "m");
  // The rest of this header differs from what HeaderLine writes, so the kind has to come from the
  // sequence number, not from a match of the whole line.
  ASSERT_TRUE(Marked.Kind);
  EXPECT_TRUE(*Marked.Kind == BFileOf(true));
  EXPECT_EQ(Marked.Terms.size(), 1u);
}

TEST(BFile, ReadsTermsKeepsCommentsAndDropsATornLastLine) {
  // 2^127 + 1 needs all 128 bits of a count.
  const TermCount Huge = (TermCount(1) << 127) + 1;
  EXPECT_EQ(TermLine(24, 1), "24 1\n");
  // Besides plain term lines, the text has a comment, an empty line, a term with a tab, spare
  // spaces and a carriage return, and a last line without its line end.
  const std::string Text = HeaderLine(BFileOf(false)) + "# a note\n" + TermLine(22, 0) + "\n" +
                           TermLine(23, 0) + "24\t 1 \r\n" + TermLine(25, Huge) + "26 1";
  const ParsedFile File = ParseFile(Text, "b.txt");
  ASSERT_TRUE(File.Kind);
  EXPECT_TRUE(*File.Kind == BFileOf(false));
  EXPECT_TRUE(File.Torn);
  // WholeSize ends after the last complete line, so the four characters of "26 1" are outside it.
  // They read as a valid term, but without a line end they could be the start of a longer count,
  // such as "26 15".
  EXPECT_EQ(File.WholeSize, Text.size() - 4);
  ASSERT_EQ(File.Terms.size(), 4u);
  EXPECT_EQ(File.Terms.front().N, 22);
  EXPECT_EQ(File.Terms[2].N, 24);
  EXPECT_TRUE(File.Terms[2].Count == 1);
  EXPECT_EQ(File.Terms.back().N, 25);
  EXPECT_TRUE(File.Terms.back().Count == Huge);

  // An OEIS b-file's own first comment names the sequence the same way.
  const ParsedFile Oeis =
      ParseFile("# A051907 (b-file synthesized from sequence entry)\n1 1\n", "o");
  ASSERT_TRUE(Oeis.Kind);
  EXPECT_TRUE(*Oeis.Kind == BFileOf(true));

  // With no complete line the file counts as Empty as well as Torn, and WholeSize is 0: nothing of
  // the torn header is kept.
  const ParsedFile TornHeader = ParseFile("# A0519", "t");
  EXPECT_TRUE(TornHeader.Empty && TornHeader.Torn && TornHeader.WholeSize == 0);
  // The number must match as a whole: A0519081 begins with A051908 but is another sequence.
  EXPECT_FALSE(ParseFile("# A0519081: other\n", "x").Kind);
  // Terms without a header are parsed without an error and only leave Kind unset; ResumeFrom is
  // what refuses such a file, as the last resume case below shows.
  EXPECT_FALSE(ParseFile("1 0\n2 0\n", "x").Kind);
}

TEST(BFile, RejectsLinesThatAreNoTermsAndGapsNamingTheFileAndTheLine) {
  const std::string Max = std::to_string(MaxSequenceN);
  const std::string AboveMax = std::to_string(MaxSequenceN + 1);
  const std::pair<std::string, std::string> Cases[] = {
      {"# A051908\n1 0\n3 0\n", "'f' line 3 holds n = 3 after n = 1: the terms of a b-file must "
                                "follow each other without gaps"},
      {"# A051908\n2 0\n1 0\n", "'f' line 3 holds n = 1 after n = 2: the terms of a b-file must "
                                "follow each other without gaps"},
      {"# A051908\n1 0\nfoo\n", "'f' line 3 is not a line 'n a(n)' of a b-file: 'foo'"},
      {"# A051908\n1\n", "'f' line 2 is not a line 'n a(n)' of a b-file: '1'"},
      {"# A051908\n1 -1\n", "'f' line 2 is not a line 'n a(n)' of a b-file: '1 -1'"},
      {"# A051908\n1 2 3\n", "'f' line 2 is not a line 'n a(n)' of a b-file: '1 2 3'"},
      {"# A051908\n-1 0\n", "'f' line 2 is not a line 'n a(n)' of a b-file: '-1 0'"},
      {"# A051908\n1 999999999999999999999999999999999999999999\n",
       "'f' line 2 is not a line 'n a(n)' of a b-file: '1 "
       "999999999999999999999999999999999999999999'"},
      {"Zerlegungen als ägyptische Zahl = 1\n",
       "'f' line 1 is not a line 'n a(n)' of a b-file: 'Zerlegungen als ägyptische Zahl = 1'"},
      // n starts at 1 and ends at the largest n counted, so that n + 1
      // always exists.
      {"# A051908\n0 1\n1 1\n", "'f' line 2 holds n = 0: the terms of a b-file begin at n = 1"},
      {"# A051908\n" + Max + " 1\n" + AboveMax + " 1\n",
       "'f' line 3 holds n = " + AboveMax + ", beyond " + Max +
           ", the largest n the sequence mode counts"},
      {"# A051908\n2147483647 1\n-2147483648 1\n", "'f' line 2 holds n = 2147483647, beyond " +
                                                       Max +
                                                       ", the largest n the sequence mode counts"},
      // A line too long for a term is quoted only in part.
      {"# A051908\n1 " + std::string(5000, '1') + "\n",
       "'f' line 2 is not a line 'n a(n)' of a b-file: '1 " + std::string(78, '1') + "...'"},
      {"# A051908 shard 1/2 of 1-60: partial counts\n1 1\n",
       "'f' holds the partial counts of a shard, not the b-file of A051908; this version writes "
       "no shards"},
  };
  for (const auto& [Text, Message] : Cases)
    EXPECT_EQ(FailureOf([&] { ParseFile(Text, "f"); }), Message) << Text;
}

TEST(BFile, ReadInPiecesOfAnySizeAFileGivesWhatItGivesWhole) {
  // A comment far longer than any term line is passed over, not kept.
  const std::string Text = HeaderLine(BFileOf(true)) + "#" + std::string(100000, 'x') + "\n" +
                           TermLine(7, 0) + "\n" + TermLine(8, 0) + TermLine(9, 1) + "10 ";
  const ParsedFile Whole = ParseFile(Text, "f");
  ASSERT_EQ(Whole.Terms.size(), 3u);
  // The three characters of "10 " are the torn end.
  EXPECT_EQ(Whole.WholeSize, Text.size() - 3);
  // Pieces of 1 cut inside every number and header word, 2 and 7 shift the cuts, and at 4096 the
  // long comment still spans many pieces.
  for (const std::size_t Size :
       {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(Size));
    // One parser takes the pieces in order; Finish comes once, after the last, when a remainder
    // without a line end is known to be torn.
    FileParser Parser("f");
    for (std::size_t At = 0; At < Text.size(); At += Size)
      Parser.Feed(std::string_view(Text).substr(At, Size));
    const ParsedFile Pieces = Parser.Finish();
    ASSERT_TRUE(Pieces.Kind);
    EXPECT_TRUE(*Pieces.Kind == BFileOf(true));
    // The loop below indexes both lists by Whole's size, so a shorter list must stop the test
    // here.
    ASSERT_EQ(Pieces.Terms.size(), Whole.Terms.size());
    for (std::size_t I = 0; I < Whole.Terms.size(); ++I)
      EXPECT_TRUE(Pieces.Terms[I].N == Whole.Terms[I].N &&
                  Pieces.Terms[I].Count == Whole.Terms[I].Count);
    EXPECT_EQ(Pieces.WholeSize, Whole.WholeSize);
    EXPECT_TRUE(Pieces.Torn);
    EXPECT_FALSE(Pieces.Empty);
  }
}

TEST(BFile, LinesAppendedToAFileKeepTheLineEndOfItsLastLine) {
  EXPECT_EQ(TermLine(24, 1, "\r\n"), "24 1\r\n");
  // In a file of mixed line ends the last complete line decides; a header alone is enough to set
  // it, and an empty file gets "\n".
  const std::pair<std::string, std::string> Cases[] = {
      {"# A051908\r\n1 1\r\n2 0\r\n", "\r\n"},
      {"# A051908\r\n", "\r\n"},
      {"# A051908\r\n1 1\r\n2 0\n", "\n"},
      {"# A051908\n1 1\n2 0\r\n3 0", "\r\n"}, // the torn line is dropped
      {"# A051908\n", "\n"},
      {"", "\n"},
  };
  for (const auto& [Text, LineEnd] : Cases)
    EXPECT_EQ(ParseFile(Text, "f").LineEnd, LineEnd) << Text;
}

struct ResumeCase {
  std::string Text;
  FileKind Wanted;
  std::int32_t From;
  std::int32_t To;
  // The first n still to be counted. 0 is free to mark a refusal because terms begin at n = 1.
  std::int32_t Start; // 0: refused with Message
  std::string Message;
};

TEST(BFile, AResumedRunAppendsTheRestOfItsRangeAndRefusesWhatWouldNotJoinOn) {
  const std::string Header = HeaderLine(BFileOf(false));
  std::string FiveToTen = Header;
  for (std::int32_t N = 5; N <= 10; ++N)
    FiveToTen += TermLine(N, 0);
  // For accepted ranges on the file of 5 to 10, the start is one after the smaller of To and 10:
  // 5-20 gives 11, and 6-8 gives 9. A start beyond To means that nothing is left to count.
  const ResumeCase Cases[] = {
      {"", BFileOf(false), 3, 9, 3, ""},
      {Header, BFileOf(false), 3, 9, 3, ""},
      {"# A0519", BFileOf(true), 3, 9, 3, ""}, // only a torn header: as good as empty
      {FiveToTen, BFileOf(false), 5, 20, 11, ""},
      {FiveToTen, BFileOf(false), 8, 20, 11, ""},
      {FiveToTen, BFileOf(false), 11, 20, 11, ""},
      {FiveToTen, BFileOf(false), 5, 10, 11, ""},
      {FiveToTen, BFileOf(false), 6, 8, 9, ""}, // all there: nothing to count
      {FiveToTen + "11 4", BFileOf(false), 5, 20, 11, ""},
      {FiveToTen, BFileOf(false), 12, 20, 0,
       "'f' ends at n = 10: a run from 12 would leave a gap; start at 11 or earlier"},
      {FiveToTen, BFileOf(false), 4, 20, 0,
       "'f' begins at n = 5: a run into it cannot add n = 4 before it; start at 5 or use another "
       "file"},
      {FiveToTen, BFileOf(true), 5, 20, 0,
       "'f' holds the b-file of A051908, not the b-file of A051907"},
      {HeaderLine(BFileOf(true)), BFileOf(false), 5, 20, 0,
       "'f' holds the b-file of A051907, not the b-file of A051908"},
      {"1 0\n", BFileOf(false), 1, 20, 0,
       "'f' does not say which sequence it holds: its first line is not '# A051908 ...'"},
  };
  for (const ResumeCase& Case : Cases) {
    SCOPED_TRACE(Case.Text + " <- " + std::to_string(Case.From) + "-" + std::to_string(Case.To));
    // Parsed outside FailureOf, so that an Error from the parser fails the test rather than
    // passing for a refusal by ResumeFrom.
    const ParsedFile File = ParseFile(Case.Text, "f");
    if (Case.Start != 0)
      EXPECT_EQ(ResumeFrom(File, Case.Wanted, Case.From, Case.To, "f"), Case.Start);
    else
      EXPECT_EQ(FailureOf([&] { ResumeFrom(File, Case.Wanted, Case.From, Case.To, "f"); }),
                Case.Message);
  }
}

} // namespace
