// One parser for both modes of the command line. Each mode is a table of
// its options, one row each, so that a new option is one more row; what
// the modes share (--jobs, the question's --target, --parts and --coprime,
// and how a value, a repeat and an unknown option are treated) is written
// once. Every refusal names the argument it refuses, so that a script's
// author sees at once what to fix.
#include "CommandLine.h"

#include "Texts.h"

#include "quorvel/AvailableCores.h"
#include "quorvel/Error.h"

#include <algorithm>
#include <vector>

namespace quorvel::cli {

namespace {

std::string_view ModeName(Mode In) {
  return In == Mode::Search ? "the single search" : "the sequence mode";
}

// What the loop below has seen besides the options' values.
template <typename Options> struct Parsed {
  Options Values;
  // The options' names, in order, for a repeat and for the checks at the end.
  std::vector<std::string_view> Given;
  std::vector<std::string_view> Positional;
  std::int32_t MaxN = 0;
};

template <typename Options> struct OptionRule {
  std::string_view Name;
  bool TakesValue;
  void (*Apply)(std::string_view Value, Parsed<Options>& Line);
};

template <typename Options> struct ModeRules {
  std::span<const OptionRule<Options>> Rules;
  // Whether an argument that no rule names is an option, refused, rather
  // than a positional argument.
  bool (*IsOptionLike)(std::string_view Argument);
  // After the quoted argument of an option that no rule names.
  const char* Unknown;
  // Options of the other mode: refused with the reason that they belong there.
  std::span<const std::string_view> OtherModes;
  const char* OtherModesReason;
};

// The option's name without an "=VALUE".
std::string_view NameOf(std::string_view Argument) {
  return Argument.substr(0, Argument.find('='));
}

template <typename Options>
const OptionRule<Options>* RuleFor(std::span<const OptionRule<Options>> Rules,
                                   std::string_view Name) {
  for (const OptionRule<Options>& Rule : Rules)
    if (Rule.Name == Name)
      return &Rule;
  return nullptr;
}

template <typename Options>
Parsed<Options> ParseWith(const ModeRules<Options>& Table,
                          std::span<const std::string_view> Arguments, std::int32_t MaxN) {
  Parsed<Options> Line;
  Line.MaxN = MaxN;
  bool OptionsEnded = false;
  for (std::size_t Index = 0; Index < Arguments.size(); ++Index) {
    const std::string_view Argument = Arguments[Index];
    if (!OptionsEnded && (Argument == "-h" || Argument == "--help")) {
      Line.Values.ShowHelp = true;
      continue;
    }
    if (!OptionsEnded && Argument == "--version") {
      Line.Values.ShowVersion = true;
      continue;
    }
    if (OptionsEnded || !Table.IsOptionLike(Argument)) {
      Line.Positional.push_back(Argument);
      continue;
    }
    if (Argument == "--") {
      OptionsEnded = true;
      continue;
    }
    const std::string_view Name = NameOf(Argument);
    const OptionRule<Options>* Rule = RuleFor(Table.Rules, Name);
    if (Rule == nullptr) {
      const auto& Other = Table.OtherModes;
      if (std::find(Other.begin(), Other.end(), Name) != Other.end())
        throw UsageError(std::string(Name) + Table.OtherModesReason);
      throw UsageError(Quote(Argument) + Table.Unknown);
    }
    if (std::find(Line.Given.begin(), Line.Given.end(), Name) != Line.Given.end())
      throw UsageError(std::string(Name) + " is given more than once");
    Line.Given.push_back(Name);

    std::string_view Value;
    if (!Rule->TakesValue) {
      if (Name.size() != Argument.size())
        throw UsageError(std::string(Name) + " takes no value: " + Quote(Argument));
    } else if (Name.size() < Argument.size()) {
      Value = Argument.substr(Name.size() + 1);
    } else {
      if (Index + 1 == Arguments.size())
        throw UsageError(std::string(Name) + " needs a value");
      Value = Arguments[++Index];
    }
    Rule->Apply(Value, Line);
  }
  return Line;
}

// --jobs, the same rule in both modes with each mode's most.
std::int32_t ParseJobs(std::string_view Text, Mode In) {
  const std::int32_t Most = MaxJobs(In);
  const std::optional<std::int32_t> Jobs = ParseWhole(Text);
  if (IsDigits(Text) && (!Jobs || *Jobs > Most))
    throw UsageError("--jobs " + std::string(Text) + " is more than " + std::to_string(Most) +
                     ", the most threads " + std::string(ModeName(In)) + " starts");
  if (!Jobs || *Jobs < 1)
    throw UsageError("--jobs needs a whole number of threads, at least 1, not " + Quote(Text));
  return *Jobs;
}

// The question of either mode: the options both share, with one meaning.

template <typename Options> void ApplyTarget(std::string_view Text, Parsed<Options>& Line) {
  try {
    Line.Values.Asked.Goal = ParseTarget(Text);
  } catch (const Error& Failure) {
    throw UsageError(Failure.what());
  }
}

template <typename Options> void ApplyParts(std::string_view Text, Parsed<Options>& Line) {
  if (Text != "odd")
    throw UsageError("--parts takes 'odd' (every part odd), not " + Quote(Text));
  Line.Values.Asked.OddParts = true;
}

template <typename Options> void ApplyCoprime(std::string_view, Parsed<Options>& Line) {
  Line.Values.Asked.Coprime = true;
}

// The single search's options.

using SearchLine = Parsed<SearchOptions>;

void ApplyAll(std::string_view, SearchLine& Line) {
  Line.Values.ListAll = true;
}

void ApplyExhaustive(std::string_view, SearchLine& Line) {
  Line.Values.Exhaustive = true;
}

void ApplySearchJobs(std::string_view Text, SearchLine& Line) {
  Line.Values.Jobs = ParseJobs(Text, Mode::Search);
}

void ApplyLimit(std::string_view Text, SearchLine& Line) {
  if (!IsDigits(Text) || Text.size() > MaxLimitDigits)
    throw UsageError("--limit needs a whole number of at most " + std::to_string(MaxLimitDigits) +
                     " digits, not " + Quote(Text));
  WideCount Limit;
  for (const char Digit : Text)
    Limit = Limit.Times(10) + static_cast<std::uint64_t>(Digit - '0');
  if (Limit == WideCount{})
    Line.Values.Limit.reset();
  else
    Line.Values.Limit = Limit;
}

void ApplyFormat(std::string_view Text, SearchLine& Line) {
  if (Text == "list")
    Line.Values.Output = SearchOptions::Format::List;
  else if (Text == "parts")
    Line.Values.Output = SearchOptions::Format::Parts;
  else
    throw UsageError("--format is 'list' or 'parts', not " + Quote(Text));
}

// clang-format off
constexpr OptionRule<SearchOptions> SearchRules[] = {
    {"--all", false, ApplyAll},
    {"--exhaustive", false, ApplyExhaustive},
    {"--jobs", true, ApplySearchJobs},
    {"--limit", true, ApplyLimit},
    {"--format", true, ApplyFormat},
    {"--target", true, ApplyTarget<SearchOptions>},
    {"--parts", true, ApplyParts<SearchOptions>},
    {"--coprime", false, ApplyCoprime<SearchOptions>},
};
// clang-format on

constexpr std::string_view SequenceOnly[] = {"--strict", "--memory", "--output", "--order"};

// A single dash is left to NUMBER: "-5" is input the run must see and
// reject itself, exactly as it rejects "-5" typed into the window.
bool IsSearchOption(std::string_view Argument) {
  return Argument.starts_with("--");
}

constexpr ModeRules<SearchOptions> SearchTable{SearchRules, IsSearchOption,
                                               " is not an option of the single search",
                                               SequenceOnly, " needs --sequence FROM-TO"};

// The sequence mode's options.

using SequenceLine = Parsed<SequenceOptions>;

// "1-200": two whole numbers around the dash; the form is checked apart
// from the size, so that numbers too large to hold get their own reason.
void ApplyRange(std::string_view Text, SequenceLine& Line) {
  const std::size_t At = Text.find('-');
  const std::string_view Left = Text.substr(0, At);
  const std::string_view Right =
      At == std::string_view::npos ? std::string_view() : Text.substr(At + 1);
  if (!IsDigits(Left) || !IsDigits(Right))
    throw UsageError("--sequence needs a range FROM-TO such as 1-200, not " + Quote(Text));
  const std::optional<std::int32_t> First = ParseWhole(Left);
  const std::optional<std::int32_t> Second = ParseWhole(Right);
  if (!First || !Second || *Second > Line.MaxN || *First > Line.MaxN)
    throw UsageError("the range " + std::string(Text) + " goes beyond " +
                     std::to_string(Line.MaxN) + ", the largest n the sequence mode counts");
  if (*First < 1)
    throw UsageError("the range " + std::string(Text) + " must start at 1 or above");
  if (*First > *Second)
    throw UsageError("the range " + std::string(Text) + " is reversed: FROM must not exceed TO");
  Line.Values.From = *First;
  Line.Values.To = *Second;
}

void ApplyStrict(std::string_view, SequenceLine& Line) {
  Line.Values.Strict = true;
}

void ApplySequenceJobs(std::string_view Text, SequenceLine& Line) {
  Line.Values.Jobs = ParseJobs(Text, Mode::Sequence);
}

void ApplyMemory(std::string_view Text, SequenceLine& Line) {
  const std::optional<std::uint64_t> Bytes = ParseMemorySize(Text);
  if (!Bytes)
    throw UsageError("--memory needs a size such as 8G or 500M (K, M, G, T: powers of 1024), "
                     "more than 0, not " +
                     Quote(Text));
  Line.Values.Memory = *Bytes;
}

void ApplyOutput(std::string_view Text, SequenceLine& Line) {
  if (Text.empty())
    throw UsageError("--output needs a file name");
  // "-" is standard output, as for most command-line tools; a file of that
  // name is "./-".
  if (Text == "-")
    Line.Values.Output.reset();
  else
    Line.Values.Output = std::string(Text);
}

void ApplyOrder(std::string_view Text, SequenceLine& Line) {
  if (Text == "largest-first")
    Line.Values.Order = PartOrder::LargestFirst;
  else if (Text == "largest-last")
    Line.Values.Order = PartOrder::LargestLast;
  else if (Text == "smallest-first")
    Line.Values.Order = PartOrder::SmallestFirst;
  else
    throw UsageError("--order is 'largest-first', 'largest-last' or 'smallest-first', not " +
                     Quote(Text));
}

// clang-format off
constexpr OptionRule<SequenceOptions> SequenceRules[] = {
    {"--sequence", true, ApplyRange},
    {"--strict", false, ApplyStrict},
    {"--jobs", true, ApplySequenceJobs},
    {"--memory", true, ApplyMemory},
    {"--output", true, ApplyOutput},
    {"--order", true, ApplyOrder},
    {"--target", true, ApplyTarget<SequenceOptions>},
    {"--parts", true, ApplyParts<SequenceOptions>},
    {"--coprime", false, ApplyCoprime<SequenceOptions>},
};
// clang-format on

bool IsSequenceOption(std::string_view Argument) {
  return Argument.starts_with("-") && Argument != "-";
}

constexpr ModeRules<SequenceOptions> SequenceTable{
    SequenceRules, IsSequenceOption, " is not an option of --sequence", {}, ""};

// Whether an option of either mode takes the next argument as its value.
bool TakesNextArgument(std::string_view Argument) {
  if (Argument.find('=') != std::string_view::npos)
    return false;
  const auto* Search = RuleFor<SearchOptions>(SearchRules, Argument);
  const auto* Sequence = RuleFor<SequenceOptions>(SequenceRules, Argument);
  return (Search != nullptr && Search->TakesValue) || (Sequence != nullptr && Sequence->TakesValue);
}

} // namespace

Mode ModeOf(std::span<const std::string_view> Arguments) {
  for (std::size_t Index = 0; Index < Arguments.size(); ++Index) {
    const std::string_view Argument = Arguments[Index];
    if (Argument == "--")
      break;
    if (NameOf(Argument) == "--sequence")
      return Mode::Sequence;
    if (TakesNextArgument(Argument))
      ++Index;
  }
  return Mode::Search;
}

std::int32_t MaxJobs(Mode In) {
  return In == Mode::Search ? MaxSearchJobs : MaxSequenceJobs;
}

std::int32_t JobsToUse(Mode In, std::optional<std::int32_t> Given) {
  return Given.value_or(std::min(AvailableCores(), MaxJobs(In)));
}

SearchOptions ParseSearchOptions(std::span<const std::string_view> Arguments) {
  SearchLine Line = ParseWith(SearchTable, Arguments, 0);
  SearchOptions& Options = Line.Values;
  if (Line.Positional.size() > 1)
    throw UsageError("more than one NUMBER: " + Quote(Line.Positional[0]) + " and " +
                     Quote(Line.Positional[1]));
  if (!Line.Positional.empty())
    Options.Number = std::string(Line.Positional.front());
  else if (!Options.ShowHelp && !Options.ShowVersion)
    throw UsageError("NUMBER is missing");
  return Options;
}

SequenceOptions ParseSequenceOptions(std::span<const std::string_view> Arguments,
                                     std::int32_t MaxN) {
  const SequenceLine Line = ParseWith(SequenceTable, Arguments, MaxN);
  if (Line.Values.ShowHelp || Line.Values.ShowVersion)
    return Line.Values;
  if (std::find(Line.Given.begin(), Line.Given.end(), "--sequence") == Line.Given.end())
    throw UsageError(Line.Given.empty()
                         ? std::string("--sequence FROM-TO is missing")
                         : std::string(Line.Given.front()) + " needs --sequence FROM-TO");
  if (!Line.Positional.empty())
    throw UsageError("--sequence takes no NUMBER, but " + Quote(Line.Positional.front()) +
                     " was given");
  return Line.Values;
}

std::optional<std::uint64_t> ParseMemorySize(std::string_view Text) {
  std::uint64_t Unit = 1;
  if (!Text.empty()) {
    const std::string_view Units = "KMGT";
    const std::size_t At = Units.find(Text.back());
    if (At != std::string_view::npos) {
      Unit = std::uint64_t{1} << (10 * (At + 1));
      Text.remove_suffix(1);
    }
  }
  if (!IsDigits(Text) || Text.size() > 19)
    return std::nullopt;
  std::uint64_t Value = 0;
  for (const char C : Text)
    Value = Value * 10 + static_cast<std::uint64_t>(C - '0');
  std::uint64_t Bytes = 0;
  if (Value == 0 || __builtin_mul_overflow(Value, Unit, &Bytes) || Bytes > (std::uint64_t{1} << 63))
    return std::nullopt;
  return Bytes;
}

} // namespace quorvel::cli
