// The sequence mode's command line: which command lines belong to it, what
// they set, and the one-line reason for each one it cannot use.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quorvel::cli;
using Arguments = std::vector<std::string_view>;

// Calls the parsing functions directly with lists of arguments, mostly from tables that pair an
// input with its expected result. ModeOf only decides which mode a command line belongs to,
// ParseSequenceOptions turns it into options or throws a UsageError, and ParseMemorySize reads the
// value of --memory. The largest n is an argument of the parser, so the tests pass this round one:
// a range may end at 1000, and 1001 is the first n beyond it.
constexpr std::int32_t MaxN = 1000;

std::string Quoted(const Arguments& List) {
  std::string Text;
  // The quotes keep an empty argument visible in a failure message, and an empty list gives an
  // empty text.
  for (const std::string_view Argument : List)
    Text += " '" + std::string(Argument) + "'";
  return Text;
}

// "--jobs" belongs to both modes; an option only the sequence mode has
// still leaves a command line in the single search, whose message then says
// that the option needs --sequence.
TEST(SequenceOptions, ACommandLineBelongsToTheModeWhenItNamesSequenceBeforeDashDash) {
  // In "--output --sequence" the second word is the value of --output, so it does not choose the
  // mode. Neither does a longer name such as "--sequences".
  const std::pair<Arguments, bool> Cases[] = {
      {{"--sequence", "1-5"}, true},
      {{"--jobs=3", "--sequence=1-5"}, true},
      {{"--jobs=3"}, false},
      {{"--jobs", "4", "80"}, false},
      {{"80", "--output", "f"}, false},
      {{"--strict"}, false},
      {{"--memory", "1G"}, false},
      {{"--order", "smallest-first"}, false},
      {{"--output", "--sequence"}, false},
      {{"--merge", "a"}, false},
      {{"--shard", "1/2"}, false},
      {{"--all", "80"}, false},
      {{"--", "--sequence"}, false},
      {{"--sequences"}, false},
      {{}, false},
  };
  for (const auto& [List, Expected] : Cases)
    EXPECT_EQ(ModeOf(List) == Mode::Sequence, Expected) << Quoted(List);
}

TEST(SequenceOptions, TakesTheRangeAndEveryOptionWithItsValueAfterASpaceOrAnEqualsSign) {
  const SequenceOptions Plain = ParseSequenceOptions(Arguments{"--sequence", "1-30"}, MaxN);
  EXPECT_FALSE(Plain.Strict || Plain.ShowHelp);
  EXPECT_EQ(Plain.From, 1);
  EXPECT_EQ(Plain.To, 30);
  // Both are optional values: an option that was not given stays empty instead of holding a
  // default, so the caller can tell the two apart.
  EXPECT_FALSE(Plain.Jobs || Plain.Output);
  EXPECT_EQ(Plain.Order, quorvel::PartOrder::LargestFirst);

  // Mixes both ways of giving a value and puts --strict ahead of the range, as the order of
  // options does not matter. The range ends exactly at MaxN, which is still allowed.
  const SequenceOptions Full = ParseSequenceOptions(
      Arguments{"--strict", "--sequence=7-1000", "--jobs", "3", "--output=b.txt"}, MaxN);
  EXPECT_TRUE(Full.Strict);
  EXPECT_EQ(Full.From, 7);
  EXPECT_EQ(Full.To, MaxN);
  EXPECT_EQ(Full.Jobs, 3);
  EXPECT_EQ(Full.Output, "b.txt");

  // The bounds of --jobs are taken as they are.
  EXPECT_EQ(ParseSequenceOptions(Arguments{"--sequence", "5-5", "--jobs=1"}, MaxN).Jobs, 1);
  EXPECT_EQ(ParseSequenceOptions(Arguments{"--sequence", "5-5", "--jobs", "1024"}, MaxN).Jobs,
            MaxJobs(Mode::Sequence));
  // The check above compares with MaxJobs itself, so the number is pinned here as well.
  EXPECT_EQ(MaxJobs(Mode::Sequence), 1024);

  // "-" is standard output; a file of that name is "./-".
  EXPECT_FALSE(ParseSequenceOptions(Arguments{"--sequence", "5-5", "--output", "-"}, MaxN).Output);
  EXPECT_EQ(ParseSequenceOptions(Arguments{"--sequence", "5-5", "--output=./-"}, MaxN).Output,
            "./-");

  const std::pair<std::string_view, quorvel::PartOrder> Orders[] = {
      {"largest-first", quorvel::PartOrder::LargestFirst},
      {"largest-last", quorvel::PartOrder::LargestLast},
      {"smallest-first", quorvel::PartOrder::SmallestFirst},
  };
  for (const auto& [Name, Order] : Orders)
    EXPECT_EQ(ParseSequenceOptions(Arguments{"--order", Name, "--sequence", "5-5"}, MaxN).Order,
              Order)
        << Name;

  // Help is reported as a flag in the result and not as an error; showing it is left to the
  // caller.
  EXPECT_TRUE(ParseSequenceOptions(Arguments{"--sequence", "1-5", "--help"}, MaxN).ShowHelp);
}

struct RejectedCase {
  Arguments List;
  // The whole text of the exception, without the program's name or the usage, which the front end
  // adds around it.
  std::string Message;
};

TEST(SequenceOptions, AMemorySizeIsBytesOrAWholeNumberOfPowersOf1024) {
  // 8388608 is 2^23 and T stands for 2^40, so 8388608T is 2^63 bytes and is accepted. One T more
  // would still fit in 64 unsigned bits but is refused, so the limit lies below that of the type.
  // Zero is refused with or without a unit, and units are capital letters only.
  const std::pair<std::string_view, std::optional<std::uint64_t>> Cases[] = {
      {"500M", std::uint64_t{500} << 20},
      {"8G", std::uint64_t{8} << 30},
      {"2T", std::uint64_t{2} << 40},
      {"64K", std::uint64_t{64} << 10},
      {"123", 123},
      {"8388608T", std::uint64_t{1} << 63},
      {"8388609T", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0", std::nullopt},
      {"0G", std::nullopt},
      {"G", std::nullopt},
      {"", std::nullopt},
      {"1.5G", std::nullopt},
      {"-1G", std::nullopt},
      {"8g", std::nullopt},
  };
  for (const auto& [Text, Bytes] : Cases)
    EXPECT_EQ(ParseMemorySize(Text), Bytes) << "'" << Text << "'";
  // The same reading through the option: 3G is 3 times 2^30, or 3221225472 bytes.
  EXPECT_EQ(ParseSequenceOptions(Arguments{"--sequence", "1-5", "--memory=3G"}, MaxN).Memory,
            std::uint64_t{3} << 30);
}

TEST(SequenceOptions, RejectsWhatItCannotUseWithAReasonThatNamesTheArgument) {
  // Numbers too long for 32 bits, such as 99999999999, get the message about the limit and not the
  // one about a malformed value, and are quoted as typed. The word after --sequence is taken as
  // its value even when it starts with a dash, so "-3-5" is a bad range, while "-5" after a
  // complete range is an unknown option.
  const RejectedCase Cases[] = {
      {{"--sequence", "30-1"}, "the range 30-1 is reversed: FROM must not exceed TO"},
      {{"--sequence", "0-5"}, "the range 0-5 must start at 1 or above"},
      {{"--sequence", "1-1001"},
       "the range 1-1001 goes beyond 1000, the largest n the sequence "
       "mode counts"},
      {{"--sequence", "1-99999999999"},
       "the range 1-99999999999 goes beyond 1000, the largest n "
       "the sequence mode counts"},
      {{"--sequence", "5"}, "--sequence needs a range FROM-TO such as 1-200, not '5'"},
      {{"--sequence", "-3-5"}, "--sequence needs a range FROM-TO such as 1-200, not '-3-5'"},
      {{"--sequence", "1-"}, "--sequence needs a range FROM-TO such as 1-200, not '1-'"},
      {{"--sequence"}, "--sequence needs a value"},
      {{"--sequence", "1-5", "30"}, "--sequence takes no NUMBER, but '30' was given"},
      {{"--sequence", "1-5", "--all"}, "'--all' is not an option of --sequence"},
      {{"--sequence", "1-5", "-5"}, "'-5' is not an option of --sequence"},
      {{"--sequence", "1-5", "--sequence", "1-6"}, "--sequence is given more than once"},
      {{"--jobs", "0", "--sequence", "1-5"},
       "--jobs needs a whole number of threads, at least 1, not '0'"},
      {{"--sequence", "1-5", "--jobs=x"},
       "--jobs needs a whole number of threads, at least 1, not 'x'"},
      {{"--sequence", "1-5", "--jobs", "-2"},
       "--jobs needs a whole number of threads, at least 1, not '-2'"},
      {{"--sequence", "1-5", "--jobs", "1025"},
       "--jobs 1025 is more than 1024, the most threads the sequence mode starts"},
      {{"--sequence", "1-5", "--jobs", "99999999999"},
       "--jobs 99999999999 is more than 1024, the most threads the sequence mode starts"},
      {{"--sequence", "1-5", "--memory", "0"},
       "--memory needs a size such as 8G or 500M (K, M, G, T: powers of 1024), more than 0, "
       "not '0'"},
      {{"--sequence", "1-5", "--memory=8GB"},
       "--memory needs a size such as 8G or 500M (K, M, G, T: powers of 1024), more than 0, "
       "not '8GB'"},
      {{"--sequence", "1-5", "--shard", "1/2"}, "'--shard' is not an option of --sequence"},
      {{"--sequence", "1-5", "--strict=yes"}, "--strict takes no value: '--strict=yes'"},
      {{"--sequence", "1-5", "--output="}, "--output needs a file name"},
      {{"--sequence", "1-5", "--order=reverse"},
       "--order is 'largest-first', 'largest-last' or 'smallest-first', not 'reverse'"},
      {{"--sequence", "1-5", "--order", "largest-first", "--order=largest-last"},
       "--order is given more than once"},
      {{"--strict", "--jobs", "2"}, "--strict needs --sequence FROM-TO"},
      {{}, "--sequence FROM-TO is missing"},
  };
  for (const RejectedCase& Case : Cases) {
    SCOPED_TRACE(Quoted(Case.List));
    // Only a UsageError counts as a rejection. An exception of another type leaves the loop and
    // fails the test without trying the remaining cases.
    try {
      ParseSequenceOptions(Case.List, MaxN);
      // Reached only when nothing was thrown. It records a failure without leaving the test, so
      // the cases after it still run.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& Failure) {
      // Compared as a whole, so a change of wording in the parser has to be made in the table too.
      EXPECT_EQ(std::string(Failure.what()), Case.Message);
    }
  }
}

} // namespace
