// Which partitions of n a search lists or a count counts: those whose
// reciprocals add up to a target, with optional rules on their parts. The
// default, a sum of exactly 1 with any parts, is the window's question.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// The reciprocal sum to reach: one positive fraction, any whole number, or
// 1/k for any whole k >= 1.
struct Target {
  enum class Form { Exact, Whole, Unit };
  Form Kind = Form::Exact;
  // For Form::Exact, the fraction in lowest terms; both at least 1 and
  // below 2^63, so that a sum or difference of two fits in 64 bits.
  std::uint64_t Numerator = 1;
  std::uint64_t Denominator = 1;

  bool IsOne() const { return Kind == Form::Exact && Numerator == 1 && Denominator == 1; }
  friend bool operator==(const Target&, const Target&) = default;
};

struct Question {
  Target Goal;
  // Every part odd.
  bool OddParts = false;
  // The parts' greatest common divisor is 1.
  bool Coprime = false;

  bool IsDefault() const { return Goal.IsOne() && !OddParts && !Coprime; }
  friend bool operator==(const Question&, const Question&) = default;
};

// The text of a target as a user types it: a positive whole number, a
// fraction a/b of two (reduced, so "6/8" is 3/4), "whole" or "unit".
// Raises quorvel::Error with a one-line reason for anything else, zero,
// a zero denominator, or a reduced fraction whose terms reach 2^63.
Target ParseTarget(std::string_view Text);

// The canonical text of a target: "1", "3/4", "whole", "unit".
std::string TargetText(const Target& Goal);

// A question as words of 64 bits, for a process that asks another one, and
// the question back from them; QuestionOfWords raises quorvel::Error for
// words that QuestionWords gives for no question.
inline constexpr std::size_t QuestionWordCount = 5;
std::array<std::uint64_t, QuestionWordCount> QuestionWords(const Question& Asked);
Question QuestionOfWords(std::span<const std::uint64_t, QuestionWordCount> Words);

} // namespace quorvel
