// The files of the family's other questions: the header names the member
// by its A-number where the OEIS has one and in words otherwise, each
// header is known again on resuming, and a file of one question is never
// resumed by a run for another.
#include "BFileLines.h"

#include "quorvel/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quorvel;
using namespace quorvel::cli;

// Builds the kind from the target text and three flags that default to false, so a case spells out
// only what differs from the plain question. The flags are bare booleans in the order Odd,
// Coprime, Strict: swapping two still compiles and silently asks another question.
FileKind KindOf(const std::string& Target, bool Odd = false, bool Coprime = false,
                bool Strict = false) {
  // Strict comes first here though it is the last parameter, and it sits beside the Question, not
  // in it.
  return FileKind{Strict, Question{ParseTarget(Target), Odd, Coprime}};
}

// Header is held without its newline; the test adds it, because HeaderLine returns the line with
// one.
struct HeaderCase {
  FileKind Kind;
  std::string Header;
};

// Checks a round trip: HeaderLine turns the kind into text, which must match to the byte, and
// ParseFile must turn that same text back into an equal kind.
TEST(FamilyFiles, EachHeaderNamesItsMemberAndIsKnownAgain) {
  // The expected commands list their options in the order --strict, --target, --parts, --coprime,
  // and leave out a target of 1 as the default. Fractions appear in lowest terms: 6/9, divided by
  // 3 on both sides, is written as 2/3 in the words and in the command.
  const HeaderCase Cases[] = {
      {KindOf("1", true),
       "# A270599: n and the number of partitions of n into odd parts whose reciprocals add up "
       "to 1 (quorvel-cli --sequence --parts odd)"},
      {KindOf("whole"), "# A058360: n and the number of partitions of n whose reciprocals add "
                        "up to a whole number (quorvel-cli --sequence --target whole)"},
      {KindOf("unit"), "# A316854: n and the number of partitions of n whose reciprocals add up "
                       "to 1/k for some whole k (quorvel-cli --sequence --target unit)"},
      {KindOf("unit", false, true),
       "# A316898: n and the number of partitions of n into parts with greatest common divisor "
       "1 whose reciprocals add up to 1/k for some whole k (quorvel-cli --sequence --target "
       "unit --coprime)"},
      {KindOf("6/9"), "# n and the number of partitions of n whose reciprocals add up to 2/3 "
                      "(quorvel-cli --sequence --target 2/3)"},
      {KindOf("2"), "# n and the number of partitions of n whose reciprocals add up to 2 "
                    "(quorvel-cli --sequence --target 2)"},
      {KindOf("1", false, true), "# n and the number of partitions of n into parts with "
                                 "greatest common divisor 1 whose reciprocals add up to 1 "
                                 "(quorvel-cli --sequence --coprime)"},
      {KindOf("1/2", true, true, true),
       "# n and the number of partitions of n into different odd parts with greatest common "
       "divisor 1 whose reciprocals add up to 1/2 (quorvel-cli --sequence --strict --target 1/2 "
       "--parts odd --coprime)"},
      // A rule the OEIS has no table of takes a member out of its A-number.
      {KindOf("unit", false, false, true),
       "# n and the number of partitions of n into different parts whose reciprocals add up to "
       "1/k for some whole k (quorvel-cli --sequence --strict --target unit)"},
  };
  for (const HeaderCase& Case : Cases) {
    EXPECT_EQ(HeaderLine(Case.Kind), Case.Header + "\n");
    // One term line follows the header so that reading terms is checked too. Only their number is
    // compared below, so the 0 need not be the true count for n = 1.
    const ParsedFile File = ParseFile(HeaderLine(Case.Kind) + "1 0\n", "f");
    // Must be an ASSERT, since the next line dereferences Kind. The first header not recognised
    // therefore ends the test, and later cases do not run.
    ASSERT_TRUE(File.Kind) << Case.Header;
    EXPECT_TRUE(*File.Kind == Case.Kind) << Case.Header;
    EXPECT_EQ(File.Terms.size(), 1u);
  }
  // The default's two headers stay what they were.
  EXPECT_EQ(HeaderLine(KindOf("1", false, false, true)),
            "# A051907: n and the number of ways to write n as a sum of different parts whose "
            "reciprocals add up to 1 (quorvel-cli --sequence --strict)\n");
  // An OEIS b-file begins with its A-number alone.
  const ParsedFile Oeis = ParseFile("# A316898 (b-file synthesized from sequence entry)\n", "o");
  // No term line follows this header, so the kind has to come from the first line alone.
  ASSERT_TRUE(Oeis.Kind);
  EXPECT_TRUE(*Oeis.Kind == KindOf("unit", false, true));
}

// Matching the question is not enough: 6/8 asks for the same target as 3/4, yet a header writes
// 3/4, so the line is not recognised.
TEST(FamilyFiles, AHeaderInWordsIsKnownOnlyAsItIsWritten) {
  const std::string Cases[] = {
      // Words that do not match their command.
      "# n and the number of partitions of n whose reciprocals add up to 2 (quorvel-cli "
      "--sequence --target 3)",
      // A command that is no command line of the mode.
      "# n and the number of partitions of n whose reciprocals add up to 2 (quorvel-cli "
      "--sequence --target 2 --all)",
      "# n and the number of partitions of n whose reciprocals add up to 0 (quorvel-cli "
      "--sequence --target 0)",
      // Words for a member with an A-number, whose header names that number.
      "# n and the number of partitions of n into odd parts whose reciprocals add up to 1 "
      "(quorvel-cli --sequence --parts odd)",
      "# n and the number of partitions of n whose reciprocals add up to 2 (quorvel-cli "
      "--sequence  --target 2)",
      // Options that ask for the question, but not as a header writes them.
      "# n and the number of partitions of n into odd parts whose reciprocals add up to 3/4 "
      "(quorvel-cli --sequence --parts odd --target 3/4)",
      "# n and the number of partitions of n whose reciprocals add up to 3/4 (quorvel-cli "
      "--sequence --target=3/4)",
      "# n and the number of partitions of n whose reciprocals add up to 3/4 (quorvel-cli "
      "--sequence --target 6/8)",
      "# n and the number of partitions of n whose reciprocals add up to 3/4 (quorvel-cli "
      "--sequence --target 3/4 --target 3/4)",
      "# n and the number of partitions of n into different parts whose reciprocals add up to 1 "
      "(quorvel-cli --sequence --strict --target 1)",
      "# n and the number of partitions of n into odd parts whose reciprocals add up to 3/4 "
      "(quorvel-cli --sequence --target 3/4 --parts even)",
      "# n and the number of partitions of n whose reciprocals add up to 3/4 (quorvel-cli "
      "--sequence --target)",
  };
  // The term line is the same as in the accepted files, which leaves the header as the only reason
  // for an empty Kind. ParseFile must report this by the empty Kind, as an exception would fail
  // the test.
  for (const std::string& Header : Cases)
    EXPECT_FALSE(ParseFile(Header + "\n1 0\n", "f").Kind) << Header;
}

TEST(FamilyFiles, AFileOfOneQuestionIsRefusedToARunForAnother) {
  // Turns both results into text, the error's message or "resumed", so that refusals and
  // acceptance are compared in the same way. An exception of a type not derived from Error is not
  // caught and fails the test.
  const auto Refusal = [](const FileKind& Held, const FileKind& Wanted) {
    try {
      ResumeFrom(ParseFile(HeaderLine(Held) + "1 0\n", "f"), Wanted, 1, 5, "f");
    } catch (const Error& Failure) {
      return std::string(Failure.what());
    }
    return std::string("resumed");
  };
  // The two kinds differ only in Odd, which is enough for a refusal. Both have an A-number, so the
  // message names them by it; the next pair has none and is named in words.
  EXPECT_EQ(Refusal(KindOf("1"), KindOf("1", true)),
            "'f' holds the b-file of A051908, not the b-file of A270599");
  EXPECT_EQ(Refusal(KindOf("2/3"), KindOf("2")),
            "'f' holds the b-file of the partitions of n whose reciprocals add up to 2/3, not the "
            "b-file of the partitions of n whose reciprocals add up to 2");
  EXPECT_EQ(Refusal(KindOf("unit"), KindOf("unit", false, true)),
            "'f' holds the b-file of A316854, not the b-file of A316898");
  // The counterpart to the refusals: 2/4 and 1/2 are the same target once parsed, so a file
  // written for one resumes a run for the other.
  EXPECT_EQ(Refusal(KindOf("2/4"), KindOf("1/2")), "resumed");
  // Written out without Refusal, which always puts a header on its file. Here the first line is
  // already a term, so Kind is empty and the message must quote the header the wanted question
  // would have.
  try {
    ResumeFrom(ParseFile("1 0\n", "f"), KindOf("2"), 1, 5, "f");
    // Without this line the test would pass if ResumeFrom threw nothing, because the only other
    // check is in the catch block.
    ADD_FAILURE() << "resumed";
  } catch (const Error& Failure) {
    EXPECT_EQ(std::string(Failure.what()),
              "'f' does not say which sequence it holds: its first line is not '# n and the "
              "number of partitions of n whose reciprocals add up to 2 (quorvel-cli --sequence "
              "--target 2)'");
  }
}

} // namespace
