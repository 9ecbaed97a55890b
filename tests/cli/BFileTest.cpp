// The sequence mode's files as text: headers that say what a file holds,
// term lines, reading a file back (torn last line, gaps, foreign lines),
// where a resumed run starts, and the merge of shards.
#include "BFile.h"

#include "quorvel/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::cli;

FileKind BFileOf(bool Strict) {
  FileKind Kind;
  Kind.Strict = Strict;
  return Kind;
}

FileKind ShardOf(bool Strict, std::int32_t Index, std::int32_t Count, std::int32_t From,
                 std::int32_t To) {
  FileKind Kind;
  Kind.Strict = Strict;
  Kind.Shard = ShardSpec{Index, Count};
  Kind.From = From;
  Kind.To = To;
  return Kind;
}

// The message of the quorvel::Error that Action raises, or "" if none.
template <typename ActionType> std::string FailureOf(ActionType Action) {
  try {
    Action();
  } catch (const Error& Failure) {
    return Failure.what();
  }
  return "";
}

TEST(BFile, EachKindOfFileIsKnownAgainByItsHeader) {
  EXPECT_EQ(HeaderLine(BFileOf(false)),
            "# A051908: n and the number of ways to write n as a sum of parts whose reciprocals "
            "add up to 1 (quorvel-cli --sequence)\n");
  EXPECT_EQ(HeaderLine(ShardOf(true, 2, 3, 1, 200)),
            "# A051907 shard 2/3 of 1-200: partial counts; quorvel-cli --merge adds up shards 1/3 "
            "to 3/3\n");
  const FileKind Kinds[] = {BFileOf(false), BFileOf(true), ShardOf(false, 1, 1, 5, 5),
                            ShardOf(true, 7, 12, 100, 400)};
  for (const FileKind& Kind : Kinds) {
    const ParsedFile File = ParseFile(HeaderLine(Kind), "f");
    ASSERT_TRUE(File.Kind) << HeaderLine(Kind);
    EXPECT_TRUE(*File.Kind == Kind) << HeaderLine(Kind);
    EXPECT_FALSE(File.Empty);
    EXPECT_TRUE(File.Terms.empty());
  }
  EXPECT_FALSE(BFileOf(false) == BFileOf(true));
  EXPECT_FALSE(ShardOf(false, 1, 3, 1, 9) == ShardOf(false, 2, 3, 1, 9));
  EXPECT_FALSE(ShardOf(false, 1, 3, 1, 9) == ShardOf(false, 1, 3, 1, 10));
  EXPECT_FALSE(ShardOf(false, 1, 1, 1, 9) == BFileOf(false));
}

TEST(BFile, ReadsTermsKeepsCommentsAndDropsATornLastLine) {
  // 2^127 + 1 needs all 128 bits of a count.
  const TermCount Huge = (TermCount(1) << 127) + 1;
  EXPECT_EQ(TermLine(24, 1), "24 1\n");
  const std::string Text = HeaderLine(BFileOf(false)) + "# a note\n" + TermLine(22, 0) + "\n" +
                           TermLine(23, 0) + "24\t 1 \r\n" + TermLine(25, Huge) + "26 1";
  const ParsedFile File = ParseFile(Text, "b.txt");
  ASSERT_TRUE(File.Kind);
  EXPECT_TRUE(*File.Kind == BFileOf(false));
  EXPECT_TRUE(File.Torn);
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

  const ParsedFile TornHeader = ParseFile("# A0519", "t");
  EXPECT_TRUE(TornHeader.Empty && TornHeader.Torn && TornHeader.WholeSize == 0);
  EXPECT_FALSE(ParseFile("# A0519081: other\n", "x").Kind);
  EXPECT_FALSE(ParseFile("1 0\n2 0\n", "x").Kind);
}

TEST(BFile, RejectsLinesThatAreNoTermsAndGapsNamingTheFileAndTheLine) {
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
  };
  for (const auto& [Text, Message] : Cases)
    EXPECT_EQ(FailureOf([&] { ParseFile(Text, "f"); }), Message) << Text;
}

struct ResumeCase {
  std::string Text;
  FileKind Wanted;
  std::int32_t From;
  std::int32_t To;
  std::int32_t Start; // 0: refused with Message
  std::string Message;
};

TEST(BFile, AResumedRunAppendsTheRestOfItsRangeAndRefusesWhatWouldNotJoinOn) {
  const std::string Header = HeaderLine(BFileOf(false));
  std::string FiveToTen = Header;
  for (std::int32_t N = 5; N <= 10; ++N)
    FiveToTen += TermLine(N, 0);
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
      {FiveToTen, ShardOf(false, 1, 2, 5, 20), 5, 20, 0,
       "'f' holds the b-file of A051908, not shard 1/2 of A051908 for 5-20"},
      {HeaderLine(ShardOf(false, 1, 2, 5, 20)), ShardOf(false, 2, 2, 5, 20), 5, 20, 0,
       "'f' holds shard 1/2 of A051908 for 5-20, not shard 2/2 of A051908 for 5-20"},
      {HeaderLine(ShardOf(false, 1, 2, 5, 20)), ShardOf(false, 1, 2, 5, 30), 5, 30, 0,
       "'f' holds shard 1/2 of A051908 for 5-20, not shard 1/2 of A051908 for 5-30"},
      {HeaderLine(ShardOf(false, 1, 2, 5, 20)) + "5 1\n", ShardOf(false, 1, 2, 5, 20), 5, 20, 6,
       ""},
      {"1 0\n", BFileOf(false), 1, 20, 0,
       "'f' does not say which sequence it holds: its first line is not '# A051908 ...'"},
  };
  for (const ResumeCase& Case : Cases) {
    SCOPED_TRACE(Case.Text + " <- " + std::to_string(Case.From) + "-" + std::to_string(Case.To));
    const ParsedFile File = ParseFile(Case.Text, "f");
    if (Case.Start != 0)
      EXPECT_EQ(ResumeFrom(File, Case.Wanted, Case.From, Case.To, "f"), Case.Start);
    else
      EXPECT_EQ(FailureOf([&] { ResumeFrom(File, Case.Wanted, Case.From, Case.To, "f"); }),
                Case.Message);
  }
}

NamedFile Shard(const std::string& Name, const FileKind& Kind,
                const std::vector<std::pair<std::int32_t, TermCount>>& Terms,
                const std::string& Tail = "") {
  std::string Text = HeaderLine(Kind);
  for (const auto& [N, Count] : Terms)
    Text += TermLine(N, Count);
  return {Name, ParseFile(Text + Tail, Name)};
}

std::vector<std::pair<std::int32_t, TermCount>> TermsOf(std::int32_t From,
                                                        const std::vector<TermCount>& Counts) {
  std::vector<std::pair<std::int32_t, TermCount>> Terms;
  for (const TermCount Count : Counts)
    Terms.emplace_back(From++, Count);
  return Terms;
}

TEST(BFile, MergeAddsUpACompleteSetOfShardsInAnyOrder) {
  const NamedFile A = Shard("a", ShardOf(false, 1, 3, 98, 100), TermsOf(98, {10, 0, 100}));
  const NamedFile B = Shard("b", ShardOf(false, 2, 3, 98, 100), TermsOf(98, {20, 1, 30}));
  const NamedFile C = Shard("c", ShardOf(false, 3, 3, 98, 100), TermsOf(98, {0, 2, 7}));
  for (const std::vector<NamedFile>& Order :
       {std::vector{A, B, C}, std::vector{C, A, B}, std::vector{B, C, A}}) {
    const std::vector<Term> Sums = MergeShards(Order);
    ASSERT_EQ(Sums.size(), 3u);
    EXPECT_EQ(Sums[0].N, 98);
    EXPECT_EQ(Sums[2].N, 100);
    EXPECT_TRUE(Sums[0].Count == 30 && Sums[1].Count == 3 && Sums[2].Count == 137);
  }
}

TEST(BFile, MergeRefusesAnythingButOneCompleteSetOfShards) {
  const NamedFile A = Shard("a", ShardOf(false, 1, 3, 98, 100), TermsOf(98, {10, 0, 100}));
  const NamedFile B = Shard("b", ShardOf(false, 2, 3, 98, 100), TermsOf(98, {20, 1, 30}));
  const NamedFile C = Shard("c", ShardOf(false, 3, 3, 98, 100), TermsOf(98, {0, 2, 7}));
  const TermCount Most = ~TermCount(0);
  const std::pair<std::vector<NamedFile>, std::string> Cases[] = {
      {{A, C}, "shard 2/3 of A051908 for 98-100 is missing"},
      {{A, B, C, B}, "shard 2/3 is given twice: 'b' and 'b'"},
      {{A, B, Shard("c4", ShardOf(false, 3, 4, 98, 100), TermsOf(98, {0, 2, 7}))},
       "'c4' holds shard 3/4 of A051908 for 98-100 but 'a' holds shard 1/3 of A051908 for "
       "98-100: they are not shards of one run"},
      {{A, B, Shard("cs", ShardOf(true, 3, 3, 98, 100), TermsOf(98, {0, 2, 7}))},
       "'cs' holds shard 3/3 of A051907 for 98-100 but 'a' holds shard 1/3 of A051908 for "
       "98-100: they are not shards of one run"},
      {{A, B, Shard("cr", ShardOf(false, 3, 3, 98, 101), TermsOf(98, {0, 2, 7, 1}))},
       "'cr' holds shard 3/3 of A051908 for 98-101 but 'a' holds shard 1/3 of A051908 for "
       "98-100: they are not shards of one run"},
      {{A, B, Shard("ci", ShardOf(false, 3, 3, 98, 100), TermsOf(98, {0, 2}), "100 7")},
       "'ci' is incomplete: it holds the terms 98-99 of 98-100; rerun its shard with --output to "
       "complete it"},
      {{A, B, Shard("ce", ShardOf(false, 3, 3, 98, 100), {})},
       "'ce' is incomplete: it holds no terms of 98-100; rerun its shard with --output to "
       "complete it"},
      {{A, B, {"plain", ParseFile(HeaderLine(BFileOf(false)) + "98 1\n", "plain")}},
       "'plain' is not a shard file: its first line is not '# A05190x shard K/N of FROM-TO'"},
      {{A, B, Shard("big", ShardOf(false, 3, 3, 98, 100), TermsOf(98, {0, 2, Most}))},
       "the sum of the shards for n = 100 does not fit in 128 bits"},
  };
  for (const auto& [Files, Message] : Cases)
    EXPECT_EQ(FailureOf([&] { MergeShards(Files); }), Message);
}

} // namespace
