// The target's text, read and written.
#include "quorvel/Question.h"

#include "quorvel/Error.h"
#include "quorvel/IntegerRoutines.h"

#include <limits>
#include <optional>

namespace quorvel {
namespace {

// Turns a target between its text, its reduced fraction and a fixed row of 64-bit words. Parsing
// reads the digits at full 64-bit width, divides out the common factor and only then holds both
// terms below 2^63, so 9223372036854775808/2 is accepted as 4611686018427387904. The words carry a
// whole question, and reading them back undoes writing them, with a check of each word first. Text
// that cannot be read and words out of range both end in an Error.
constexpr std::uint64_t TermBound = std::uint64_t{1} << 63;

// Decimal digits only; nullopt for anything else and for values that do
// not fit in 64 bits.
std::optional<std::uint64_t> ParseDigits(std::string_view Text) {
  if (Text.empty())
    return std::nullopt;
  std::uint64_t Value = 0;
  for (const char C : Text) {
    if (C < '0' || C > '9')
      return std::nullopt;
    const auto Digit = static_cast<std::uint64_t>(C - '0');
    // Tests before multiplying, so Value never wraps: after 1844674407370955161 a digit 5 still
    // fits, being the largest 64-bit number, and a 6 is refused.
    if (Value > (std::numeric_limits<std::uint64_t>::max() - Digit) / 10)
      return std::nullopt;
    Value = Value * 10 + Digit;
  }
  return Value;
}

Error Refused(std::string_view Text, const char* Reason) {
  std::string Message = "the target '";
  Message += Text;
  Message += "' ";
  Message += Reason;
  return Error(Message);
}

} // namespace

Target ParseTarget(std::string_view Text) {
  if (Text == "whole")
    return Target{Target::Form::Whole, 1, 1};
  if (Text == "unit")
    return Target{Target::Form::Unit, 1, 1};
  const auto Slash = Text.find('/');
  const auto NumeratorText = Text.substr(0, Slash);
  // Without a slash the denominator is 1. "3/" leaves it empty and "1/2/3" leaves it "2/3", and
  // ParseDigits refuses both.
  const auto DenominatorText =
      Slash == std::string_view::npos ? std::string_view("1") : Text.substr(Slash + 1);
  const auto Numerator = ParseDigits(NumeratorText);
  const auto Denominator = ParseDigits(DenominatorText);
  if (!Numerator || !Denominator) {
    // Digits that overflow are still a number, and get the width's reason.
    const bool Digits = NumeratorText.find_first_not_of("0123456789") == std::string_view::npos &&
                        DenominatorText.find_first_not_of("0123456789") == std::string_view::npos &&
                        !NumeratorText.empty() && !DenominatorText.empty();
    if (Digits)
      throw Refused(Text, "needs a numerator and a denominator below 2^63 once reduced");
    throw Refused(Text, "is not a positive whole number, a fraction a/b, 'whole' or 'unit'");
  }
  // Both zeros are refused before the GCD, so Common is at least 1 and the divisions below are
  // defined.
  if (*Denominator == 0)
    throw Refused(Text, "has the denominator 0");
  if (*Numerator == 0)
    throw Refused(Text, "is 0; a reciprocal sum is positive");
  const std::uint64_t Common = GcdOf(*Numerator, *Denominator);
  const std::uint64_t Top = *Numerator / Common;
  const std::uint64_t Bottom = *Denominator / Common;
  if (Top >= TermBound || Bottom >= TermBound)
    throw Refused(Text, "needs a numerator and a denominator below 2^63 once reduced");
  return Target{Target::Form::Exact, Top, Bottom};
}

std::array<std::uint64_t, QuestionWordCount> QuestionWords(const Question& Asked) {
  // The form by a word of its own, not its enumerator's value.
  std::uint64_t Form = 0;
  // These numbers are the indexes into Forms in QuestionOfWords; the two must change together.
  switch (Asked.Goal.Kind) {
  case Target::Form::Exact:
    Form = 0;
    break;
  case Target::Form::Whole:
    Form = 1;
    break;
  case Target::Form::Unit:
    Form = 2;
    break;
  }
  return {Form, Asked.Goal.Numerator, Asked.Goal.Denominator, Asked.OddParts ? 1u : 0u,
          Asked.Coprime ? 1u : 0u};
}

Question QuestionOfWords(std::span<const std::uint64_t, QuestionWordCount> Words) {
  constexpr std::array Forms = {Target::Form::Exact, Target::Form::Whole, Target::Form::Unit};
  // The first test also keeps the index into Forms in range.
  if (Words[0] >= Forms.size() || Words[1] == 0 || Words[2] == 0 || Words[3] > 1 || Words[4] > 1)
    throw Error("The words of a question hold no question");
  Question Asked;
  Asked.Goal.Kind = Forms[Words[0]];
  Asked.Goal.Numerator = Words[1];
  Asked.Goal.Denominator = Words[2];
  Asked.OddParts = Words[3] != 0;
  Asked.Coprime = Words[4] != 0;
  return Asked;
}

std::string TargetText(const Target& Goal) {
  switch (Goal.Kind) {
  case Target::Form::Whole:
    return "whole";
  case Target::Form::Unit:
    return "unit";
  case Target::Form::Exact:
    break;
  }
  std::string Text = std::to_string(Goal.Numerator);
  // A denominator of 1 is left out, so "6/2", reduced to 3/1 by ParseTarget, is written as "3",
  // which parses to the same target.
  if (Goal.Denominator != 1) {
    Text += '/';
    Text += std::to_string(Goal.Denominator);
  }
  return Text;
}

} // namespace quorvel
