// The single search's command line, and the rules it shares with the
// sequence mode's: a value after a space or "=", an option given twice, the
// question's options, the most threads of each mode, and a refusal that
// names the mode.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quorvel::cli;
using Arguments = std::vector<std::string_view>;

std::string Quoted(const Arguments& List) {
  std::string Text;
  for (const std::string_view Argument : List)
    Text += " '" + std::string(Argument) + "'";
  return Text;
}

// The reason a parse gives for refusing its command line, or "accepted".
template <typename Parse> std::string Refusal(Parse Run) {
  try {
    Run();
  } catch (const UsageError& Failure) {
    return Failure.what();
  }
  return "accepted";
}

TEST(SearchOptions, TakesEveryOptionWithItsValueAndLeavesEverythingElseToNumber) {
  const SearchOptions Plain = ParseSearchOptions(Arguments{"80"});
  EXPECT_FALSE(Plain.ListAll || Plain.Exhaustive || Plain.ShowHelp || Plain.Jobs);
  EXPECT_EQ(Plain.Limit, quorvel::WideCount{128000});
  EXPECT_EQ(Plain.Output, SearchOptions::Format::List);
  EXPECT_EQ(Plain.Number, "80");

  const SearchOptions Full = ParseSearchOptions(Arguments{
      "--all", "--jobs=7", "--limit", "0", "--format", "parts", "--exhaustive", "--", "--5"});
  EXPECT_TRUE(Full.ListAll && Full.Exhaustive);
  EXPECT_EQ(Full.Jobs, 7);
  EXPECT_FALSE(Full.Limit);
  EXPECT_EQ(Full.Output, SearchOptions::Format::Parts);
  EXPECT_EQ(Full.Number, "--5");

  // A single dash is NUMBER's, for the run to judge as the window does.
  for (const std::string_view Number : {"-5", " 80", "-", "+3", "$50"})
    EXPECT_EQ(ParseSearchOptions(Arguments{Number}).Number, Number);
  EXPECT_EQ(ParseSearchOptions(Arguments{"--jobs", "256", "1"}).Jobs, MaxJobs(Mode::Search));
  EXPECT_TRUE(ParseSearchOptions(Arguments{"--help"}).ShowHelp);
  EXPECT_TRUE(ParseSearchOptions(Arguments{"-h", "--help", "80"}).ShowHelp);
}

struct RejectedCase {
  Arguments List;
  std::string Message;
};

TEST(SearchOptions, RejectsWhatItCannotUseWithAReasonThatNamesTheArgumentAndTheMode) {
  const RejectedCase Cases[] = {
      {{}, "NUMBER is missing"},
      {{"--all"}, "NUMBER is missing"},
      {{"11", "12"}, "more than one NUMBER: '11' and '12'"},
      {{"--foo", "11"}, "'--foo' is not an option of the single search"},
      {{"--all=yes", "11"}, "--all takes no value: '--all=yes'"},
      {{"80", "--jobs"}, "--jobs needs a value"},
      {{"--jobs", "0", "80"}, "--jobs needs a whole number of threads, at least 1, not '0'"},
      {{"--jobs", "x", "80"}, "--jobs needs a whole number of threads, at least 1, not 'x'"},
      {{"--jobs=257", "80"},
       "--jobs 257 is more than 256, the most threads the single search starts"},
      {{"--limit", "-1", "80"}, "--limit needs a whole number of at most 50 digits, not '-1'"},
      {{"--limit", std::string_view("999999999999999999999999999999999999999999999999999"), "80"},
       "--limit needs a whole number of at most 50 digits, not "
       "'999999999999999999999999999999999999999999999999999'"},
      {{"--format", "csv", "80"}, "--format is 'list' or 'parts', not 'csv'"},
      // Options of the sequence mode without --sequence: the command line is
      // a single search's, and the option is refused as one that needs it.
      {{"-v", "--strict", "+3", "--all"}, "--strict needs --sequence FROM-TO"},
      {{"--output", "f", "80"}, "--output needs --sequence FROM-TO"},
      {{"80", "--memory=1G"}, "--memory needs --sequence FROM-TO"},
      {{"--order", "largest-last", "80"}, "--order needs --sequence FROM-TO"},
  };
  for (const RejectedCase& Case : Cases)
    EXPECT_EQ(Refusal([&] { ParseSearchOptions(Case.List); }), Case.Message) << Quoted(Case.List);
}

// The same rule in both modes: an option that sets something is given once,
// whether it sets a flag or a value, and whether the repeat agrees or not.
TEST(SearchOptions, AnOptionGivenTwiceIsRefusedInBothModes) {
  const std::pair<Arguments, std::string> Search[] = {
      {{"--jobs", "4", "--jobs", "5", "80"}, "--jobs"},
      {{"--limit", "1", "--limit=5", "80"}, "--limit"},
      {{"--all", "--all", "80"}, "--all"},
      {{"--format=list", "80", "--format", "list"}, "--format"},
  };
  for (const auto& [List, Name] : Search)
    EXPECT_EQ(Refusal([&] { ParseSearchOptions(List); }), Name + " is given more than once")
        << Quoted(List);
  const std::pair<Arguments, std::string> Sequence[] = {
      {{"--sequence", "1-5", "--jobs", "4", "--jobs", "4"}, "--jobs"},
      {{"--strict", "--sequence", "1-5", "--strict"}, "--strict"},
  };
  for (const auto& [List, Name] : Sequence)
    EXPECT_EQ(Refusal([&] { ParseSequenceOptions(List, 100); }), Name + " is given more than once")
        << Quoted(List);
}

// The options of the question, spelled, ruled and refused alike in both
// modes; the target's reason is the engine's.
struct QuestionCase {
  Arguments List;
  quorvel::Question Asked;
};

quorvel::Question Asking(quorvel::Target::Form Form, std::uint64_t Numerator,
                         std::uint64_t Denominator, bool Odd = false, bool Coprime = false) {
  return quorvel::Question{quorvel::Target{Form, Numerator, Denominator}, Odd, Coprime};
}

// The arguments of a command line of each mode around Options.
Arguments SearchLine(const Arguments& Options) {
  Arguments Line = {"80"};
  Line.insert(Line.end(), Options.begin(), Options.end());
  return Line;
}

Arguments SequenceLine(const Arguments& Options) {
  Arguments Line = {"--sequence", "1-5"};
  Line.insert(Line.end(), Options.begin(), Options.end());
  return Line;
}

TEST(SearchOptions, TheQuestionIsAskedAndRefusedAlikeInBothModes) {
  using Form = quorvel::Target::Form;
  const QuestionCase Cases[] = {
      {{}, quorvel::Question{}},
      {{"--target", "1"}, quorvel::Question{}},
      {{"--target=2"}, Asking(Form::Exact, 2, 1)},
      {{"--target", "6/8"}, Asking(Form::Exact, 3, 4)},
      {{"--target", "whole"}, Asking(Form::Whole, 1, 1)},
      {{"--target", "unit", "--coprime"}, Asking(Form::Unit, 1, 1, false, true)},
      {{"--parts", "odd"}, Asking(Form::Exact, 1, 1, true)},
      {{"--coprime", "--parts=odd", "--target", "2/3"}, Asking(Form::Exact, 2, 3, true, true)},
  };
  for (const QuestionCase& Case : Cases) {
    SCOPED_TRACE(Quoted(Case.List));
    EXPECT_EQ(ParseSearchOptions(SearchLine(Case.List)).Asked, Case.Asked);
    EXPECT_EQ(ParseSequenceOptions(SequenceLine(Case.List), 100).Asked, Case.Asked);
  }

  const RejectedCase Refused[] = {
      {{"--target", "0"}, "the target '0' is 0; a reciprocal sum is positive"},
      {{"--target", "-1/2"},
       "the target '-1/2' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"},
      {{"--target", "1/0"}, "the target '1/0' has the denominator 0"},
      {{"--target", "x"},
       "the target 'x' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"},
      {{"--target", "1/9223372036854775808"},
       "the target '1/9223372036854775808' needs a numerator and a denominator below 2^63 once "
       "reduced"},
      {{"--target"}, "--target needs a value"},
      {{"--target", "2", "--target", "2"}, "--target is given more than once"},
      {{"--parts", "even"}, "--parts takes 'odd' (every part odd), not 'even'"},
      {{"--parts="}, "--parts takes 'odd' (every part odd), not ''"},
      {{"--coprime=1"}, "--coprime takes no value: '--coprime=1'"},
  };
  for (const RejectedCase& Case : Refused) {
    SCOPED_TRACE(Quoted(Case.List));
    EXPECT_EQ(Refusal([&] { ParseSearchOptions(SearchLine(Case.List)); }), Case.Message);
    EXPECT_EQ(Refusal([&] { ParseSequenceOptions(SequenceLine(Case.List), 100); }), Case.Message);
  }
}

TEST(SearchOptions, EachModeStartsAThreadForEachCoreUpToItsMostUnlessToldOtherwise) {
  for (const Mode In : {Mode::Search, Mode::Sequence}) {
    EXPECT_EQ(JobsToUse(In, 3), 3);
    const std::int32_t Default = JobsToUse(In, std::nullopt);
    EXPECT_GE(Default, 1);
    EXPECT_LE(Default, MaxJobs(In));
  }
  EXPECT_EQ(MaxJobs(Mode::Search), 256);
  EXPECT_EQ(MaxJobs(Mode::Sequence), 1024);
}

} // namespace
