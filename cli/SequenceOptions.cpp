// Parsing of the sequence mode's arguments. Every rejection names the
// argument it rejects, so that a script's author sees at once what to fix.
// Each option is one row of a table, so that a new one is one more row.
#include "SequenceOptions.h"

#include "CliOptions.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace quorvel::cli {

namespace {

// "1-200": two whole numbers around Separator; WellFormed tells text that
// has the form but whose numbers are too large to hold from text that has
// not.
struct NumberPair {
  // Empty when the side is not all digits or does not fit in 32 bits; WellFormed tells the two
  // apart. "1-3000000000" is well formed with Second empty.
  std::optional<std::int32_t> First;
  std::optional<std::int32_t> Second;
  bool WellFormed = false;
};

NumberPair ParsePair(std::string_view Text, char Separator) {
  NumberPair Pair;
  // Splits at the first separator only: "1-2-3" leaves "2-3" on the right, which is not all
  // digits, and "-5" leaves an empty left side, so neither is well formed.
  const std::size_t At = Text.find(Separator);
  if (At == std::string_view::npos)
    return Pair;
  const std::string_view Left = Text.substr(0, At);
  const std::string_view Right = Text.substr(At + 1);
  const auto IsDigits = [](std::string_view Part) {
    return !Part.empty() && Part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  Pair.WellFormed = IsDigits(Left) && IsDigits(Right);
  Pair.First = ParseWhole(Left);
  Pair.Second = ParseWhole(Right);
  return Pair;
}

// The checks run from form to size to order, and each relies on the ones before it. Options is
// written only after all of them have passed.
void ApplyRange(std::string_view Text, std::int32_t MaxN, SequenceOptions& Options) {
  const NumberPair Range = ParsePair(Text, '-');
  if (!Range.WellFormed)
    throw UsageError("--sequence needs a range FROM-TO such as 1-200, not " + Quote(Text));
  const std::string Max = std::to_string(MaxN);
  // The tests for empty numbers come first, so that the dereferences here and below are defined.
  // FROM is compared with MaxN as well, so a range that is both too large and reversed is reported
  // as too large.
  if (!Range.First || !Range.Second || *Range.Second > MaxN || *Range.First > MaxN)
    throw UsageError("the range " + std::string(Text) + " goes beyond " + Max +
                     ", the largest n the sequence mode counts");
  // Only a FROM of 0 gets here, since a sign has already failed the digit test.
  if (*Range.First < 1)
    throw UsageError("the range " + std::string(Text) + " must start at 1 or above");
  if (*Range.First > *Range.Second)
    throw UsageError("the range " + std::string(Text) + " is reversed: FROM must not exceed TO");
  Options.From = *Range.First;
  Options.To = *Range.Second;
}

// The unused value and MaxN are there because every function in the table shares the signature of
// OptionRule::Apply.
void ApplyStrict(std::string_view, std::int32_t, SequenceOptions& Options) {
  Options.Strict = true;
}

void ApplyJobs(std::string_view Text, std::int32_t, SequenceOptions& Options) {
  const std::optional<std::int32_t> Jobs = ParseWhole(Text);
  // ParseWhole gives nothing both for a number too large for 32 bits and for text that is no
  // number. This flag separates them: 5000000000 is reported as more than MaxJobs, while "abc" and
  // 0 fall through to the second message.
  const bool Digits =
      !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos;
  if (Digits && (!Jobs || *Jobs > MaxJobs))
    throw UsageError("--jobs " + std::string(Text) + " is more than " + std::to_string(MaxJobs) +
                     ", the most threads the sequence mode starts");
  if (!Jobs || *Jobs < 1)
    throw UsageError("--jobs needs a whole number of threads, at least 1, not " + Quote(Text));
  Options.Jobs = *Jobs;
}

void ApplyMemory(std::string_view Text, std::int32_t, SequenceOptions& Options) {
  const std::optional<std::uint64_t> Bytes = ParseMemorySize(Text);
  if (!Bytes)
    throw UsageError("--memory needs a size such as 8G or 500M (K, M, G, T: powers of 1024), "
                     "more than 0, not " +
                     Quote(Text));
  Options.Memory = *Bytes;
}

void ApplyOutput(std::string_view Text, std::int32_t, SequenceOptions& Options) {
  // An empty name can come from "--output=" or from an empty argument. The name is only stored
  // here; CountRange passes it to TermOutput.
  if (Text.empty())
    throw UsageError("--output needs a file name");
  // "-" is standard output, as for most command-line tools; a file of that
  // name is "./-".
  if (Text == "-")
    Options.Output.reset();
  else
    Options.Output = std::string(Text);
}

// TakesValue decides whether the parser may consume the next argument; where it is false, Apply
// receives an empty Value.
struct OptionRule {
  std::string_view Name;
  bool TakesValue;
  void (*Apply)(std::string_view Value, std::int32_t MaxN, SequenceOptions& Options);
};

// One row per option (clang-format would pack the rows into lines).
// clang-format off
constexpr OptionRule Rules[] = {
    {"--sequence", true, ApplyRange},
    {"--strict", false, ApplyStrict},
    {"--jobs", true, ApplyJobs},
    {"--memory", true, ApplyMemory},
    {"--output", true, ApplyOutput},
};
// clang-format on

const OptionRule* RuleFor(std::string_view Name) {
  // Only the exact name matches, so abbreviations are refused. The pointer leads into the constant
  // table and stays valid; nullptr means that the mode has no such option.
  for (const OptionRule& Rule : Rules)
    if (Rule.Name == Name)
      return &Rule;
  return nullptr;
}

// The option's name without an "=VALUE".
std::string_view NameOf(std::string_view Argument) {
  // Without "=", find returns npos and substr keeps the whole argument. Only the first "=" counts,
  // so "--output=a=b" names --output with the value "a=b".
  return Argument.substr(0, Argument.find('='));
}

} // namespace

std::optional<std::int32_t> ParseWhole(std::string_view Text) {
  // The digit test is needed because from_chars accepts a minus sign for a signed type.
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int32_t Value = 0;
  const auto [End, Failure] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // Catches overflow: 2147483647 is returned, 2147483648 is not. Leading zeros are fine, so "007"
  // gives 7.
  if (Failure != std::errc() || End != Text.data() + Text.size())
    return std::nullopt;
  return Value;
}

std::optional<std::uint64_t> ParseMemorySize(std::string_view Text) {
  std::uint64_t Unit = 1;
  // back() on an empty view is undefined, hence the guard.
  if (!Text.empty()) {
    const std::string_view Units = "KMGT";
    const std::size_t At = Units.find(Text.back());
    if (At != std::string_view::npos) {
      // The letter's place in Units gives the power of 1024: G is at index 2, so the shift is 30
      // and "8G" becomes 8 * 2^30 = 8589934592. A lower-case letter is not found, stays in Text
      // and fails the digit test below.
      Unit = std::uint64_t{1} << (10 * (At + 1));
      Text.remove_suffix(1);
    }
  }
  // Checked after the unit is removed, so a bare "K" is refused as empty. At most 19 digits keep
  // the value below 10^19, which fits in 64 bits, so the loop below cannot overflow.
  if (Text.empty() || Text.size() > 19 ||
      Text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t Value = 0;
  for (const char C : Text)
    Value = Value * 10 + static_cast<std::uint64_t>(C - '0');
  std::uint64_t Bytes = 0;
  // The multiplication runs before Bytes is compared, and an overflow ends the condition first, so
  // a wrapped product is never used. "8388608T" is exactly 2^63 and passes; "16777216T" would be
  // 2^64 and is refused.
  if (Value == 0 || __builtin_mul_overflow(Value, Unit, &Bytes) || Bytes > (std::uint64_t{1} << 63))
    return std::nullopt;
  return Bytes;
}

bool IsSequenceCommand(std::span<const std::string_view> Arguments) {
  for (const std::string_view Argument : Arguments) {
    if (Argument == "--")
      return false;
    // Looks at the name alone, so "--jobs=x" counts as a match; its bad value is rejected when the
    // options are parsed.
    if (RuleFor(NameOf(Argument)) != nullptr)
      return true;
  }
  return false;
}

// Walks the arguments once, applying each option through its table row, and leaves the checks that
// concern the whole command line until after the loop. The first problem found raises UsageError,
// so a caller gets either complete options or none.
SequenceOptions ParseSequenceOptions(std::span<const std::string_view> Arguments,
                                     std::int32_t MaxN) {
  SequenceOptions Options;
  std::vector<std::string_view> Given; // option names, in order, for the checks below
  std::vector<std::string_view> Positional;
  bool OptionsEnded = false;
  for (std::size_t Index = 0; Index < Arguments.size(); ++Index) {
    const std::string_view Argument = Arguments[Index];
    // A lone "-" is positional, but "-5" is not: it goes on to the table lookup and is rejected as
    // an unknown option unless it follows "--".
    if (OptionsEnded || !Argument.starts_with("-") || Argument == "-") {
      Positional.push_back(Argument);
      continue;
    }
    if (Argument == "--") {
      OptionsEnded = true;
      continue;
    }
    if (Argument == "-h" || Argument == "--help") {
      // The loop goes on after a help option, so an unusable option later on the line is still an
      // error.
      Options.ShowHelp = true;
      continue;
    }
    const std::string_view Name = NameOf(Argument);
    const OptionRule* Rule = RuleFor(Name);
    if (Rule == nullptr)
      throw UsageError(Quote(Argument) + " is not an option of --sequence");
    // Names are compared without their values, so "--jobs 4 --jobs=8" is caught as a repetition.
    if (std::find(Given.begin(), Given.end(), Name) != Given.end())
      throw UsageError(std::string(Name) + " is given more than once");
    Given.push_back(Name);

    std::string_view Value;
    if (!Rule->TakesValue) {
      // A longer argument means that an "=" was there, so "--strict=" is refused even though its
      // value is empty.
      if (Name.size() != Argument.size())
        throw UsageError(std::string(Name) + " takes no value: " + Quote(Argument));
    } else if (Name.size() < Argument.size()) {
      // Skips the "=". For "--output=" the position equals the length, which substr allows and
      // answers with an empty value for Apply to judge.
      Value = Argument.substr(Name.size() + 1);
    } else {
      if (Index + 1 == Arguments.size())
        throw UsageError(std::string(Name) + " needs a value");
      // Advancing Index consumes the value, so the loop does not read it again as an option; this
      // is how "--output -" reaches ApplyOutput.
      Value = Arguments[++Index];
    }
    Rule->Apply(Value, MaxN, Options);
  }
  // Returned before the checks below, so that --help works without --sequence.
  if (Options.ShowHelp)
    return Options;
  // From and To both default to 1, so without this check a lone --strict would count the range
  // 1-1. The message names the first option given: "--strict needs --sequence FROM-TO".
  if (std::find(Given.begin(), Given.end(), "--sequence") == Given.end())
    throw UsageError(Given.empty() ? std::string("--sequence FROM-TO is missing")
                                   : std::string(Given.front()) + " needs --sequence FROM-TO");
  if (!Positional.empty())
    throw UsageError("--sequence takes no NUMBER, but " + Quote(Positional.front()) + " was given");
  return Options;
}

} // namespace quorvel::cli
