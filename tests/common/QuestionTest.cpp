// The target's text: every form a user types, and every refusal.
#include "quorvel/Question.h"

#include "quorvel/Error.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// One row pairs the typed Text with the target it must parse to and with the text that target must
// be written back as, which differs from Text when the fraction reduces.
struct Accepted {
  const char* Text;
  Target Expected;
  const char* Canonical;
};

TEST(QuestionTest, TargetsAreReadInLowestTerms) {
  // The word forms hold the terms 1 and 1, and the comparison with Expected covers these too. A
  // denominator of 1 is left out of the canonical text: "4/2" is read as 2/1 and written "2".
  const Accepted Cases[] = {
      {"1", {Target::Form::Exact, 1, 1}, "1"},
      {"2", {Target::Form::Exact, 2, 1}, "2"},
      {"3/4", {Target::Form::Exact, 3, 4}, "3/4"},
      {"6/8", {Target::Form::Exact, 3, 4}, "3/4"},
      {"4/2", {Target::Form::Exact, 2, 1}, "2"},
      {"whole", {Target::Form::Whole, 1, 1}, "whole"},
      {"unit", {Target::Form::Unit, 1, 1}, "unit"},
      // 2^63 - 1 is the largest term that fits, also after reduction.
      {"9223372036854775807/1",
       {Target::Form::Exact, 9223372036854775807u, 1},
       "9223372036854775807"},
      {"18446744073709551614/2",
       {Target::Form::Exact, 9223372036854775807u, 1},
       "9223372036854775807"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    const Target Read = ParseTarget(Case.Text);
    EXPECT_EQ(Read, Case.Expected);
    EXPECT_EQ(TargetText(Read), Case.Canonical);
  }
  // 5/5 reduces to 1/1 and so is one. "unit" also holds 1/1, so the terms alone cannot decide: the
  // form has to count as well.
  EXPECT_TRUE(ParseTarget("5/5").IsOne());
  EXPECT_FALSE(ParseTarget("unit").IsOne());
}

TEST(QuestionTest, RefusalsSayWhy) {
  // Messages quote the text as typed, so "0/5" is not shortened to 0. The last two rows are well
  // formed but too large: 2^63 is one above the limit, and twenty nines exceed even 64 bits, yet
  // both get the range message, not the syntax one.
  const std::pair<const char*, const char*> Cases[] = {
      {"0", "the target '0' is 0; a reciprocal sum is positive"},
      {"0/5", "the target '0/5' is 0; a reciprocal sum is positive"},
      {"1/0", "the target '1/0' has the denominator 0"},
      {"-1/2",
       "the target '-1/2' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"},
      {"x", "the target 'x' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"},
      {"", "the target '' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"},
      {"1/", "the target '1/' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"},
      {"1/2/3",
       "the target '1/2/3' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"},
      {" 1", "the target ' 1' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"},
      {"9223372036854775808", "the target '9223372036854775808' needs a numerator and a "
                              "denominator below 2^63 once reduced"},
      {"1/99999999999999999999", "the target '1/99999999999999999999' needs a numerator and a "
                                 "denominator below 2^63 once reduced"},
  };
  for (const auto& [Text, Message] : Cases) {
    SCOPED_TRACE(Text);
    try {
      (void)ParseTarget(Text);
      // Reached only if ParseTarget returns normally; the failure is recorded and the loop goes on
      // to the remaining texts.
      ADD_FAILURE() << "accepted";
    } catch (const Error& Refusal) {
      // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
      EXPECT_STREQ(Refusal.what(), Message);
    }
  }
}

// The words carry every field, and the form as a word of its own: each
// question comes back equal, and the questions differ in their words.
TEST(QuestionTest, WordsGiveTheQuestionBack) {
  const Question Cases[] = {
      {},
      {Target{Target::Form::Exact, 3, 4}, true, false},
      {Target{Target::Form::Exact, (std::uint64_t{1} << 63) - 1, 5}, false, true},
      {Target{Target::Form::Whole, 1, 1}, true, true},
      {Target{Target::Form::Unit, 1, 1}, false, true},
  };
  for (const Question& Asked : Cases) {
    SCOPED_TRACE(TargetText(Asked.Goal));
    const auto Words = QuestionWords(Asked);
    EXPECT_EQ(QuestionOfWords(Words), Asked);
    // Asked meets itself here too, so equal words are required for the same question and different
    // words for every other pair.
    for (const Question& Other : Cases)
      EXPECT_EQ(QuestionWords(Other) == Words, Other == Asked);
  }
  // Each row departs from 0, 1, 1, 0, 0 in a single word, so every one of the five words has a
  // refusal of its own.
  const std::array<std::uint64_t, QuestionWordCount> Refused[] = {
      {3, 1, 1, 0, 0}, {0, 0, 1, 0, 0}, {0, 1, 0, 0, 0}, {0, 1, 1, 2, 0}, {0, 1, 1, 0, 2}};
  for (const auto& Words : Refused)
    EXPECT_THROW(QuestionOfWords(Words), Error);
}

} // namespace
} // namespace quorvel
