// Parsing of the sequence mode's arguments. Every rejection names the
// argument it rejects, so that a script's author sees at once what to fix.
#include "SequenceOptions.h"

#include "BFile.h"
#include "CliOptions.h"

#include <algorithm>
#include <array>

namespace quorvel::cli {

namespace {

constexpr std::array<std::string_view, 5> ValueOptions = {"--sequence", "--jobs", "--memory",
                                                          "--output", "--shard"};
constexpr std::array<std::string_view, 2> FlagOptions = {"--strict", "--merge"};

bool TakesValue(std::string_view Name) {
  for (const std::string_view Option : ValueOptions)
    if (Option == Name)
      return true;
  return false;
}

bool IsFlag(std::string_view Name) {
  for (const std::string_view Option : FlagOptions)
    if (Option == Name)
      return true;
  return false;
}

// The option's name without an "=VALUE".
std::string_view NameOf(std::string_view Argument) {
  return Argument.substr(0, Argument.find('='));
}

// Two whole numbers around one separator; the second tells whether the
// text is well formed but too large to hold.
struct NumberPair {
  std::optional<std::int32_t> First;
  std::optional<std::int32_t> Second;
  bool WellFormed = false;
};

NumberPair ParsePair(std::string_view Text, char Separator) {
  NumberPair Pair;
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

void ParseRange(std::string_view Text, std::int32_t MaxN, SequenceOptions& Options) {
  const NumberPair Range = ParsePair(Text, '-');
  if (!Range.WellFormed)
    throw UsageError("--sequence needs a range FROM-TO such as 1-200, not " + Quote(Text));
  const std::string Max = std::to_string(MaxN);
  if (!Range.First || !Range.Second || *Range.Second > MaxN || *Range.First > MaxN)
    throw UsageError("the range " + std::string(Text) + " goes beyond " + Max +
                     ", the largest n the sequence mode counts");
  if (*Range.First < 1)
    throw UsageError("the range " + std::string(Text) + " must start at 1 or above");
  if (*Range.First > *Range.Second)
    throw UsageError("the range " + std::string(Text) + " is reversed: FROM must not exceed TO");
  Options.From = *Range.First;
  Options.To = *Range.Second;
}

ShardSpec ParseShard(std::string_view Text) {
  const NumberPair Shard = ParsePair(Text, '/');
  if (!Shard.WellFormed || !Shard.First || !Shard.Second)
    throw UsageError("--shard needs K/N with whole numbers 1 <= K <= N, such as 2/8, not " +
                     Quote(Text));
  if (*Shard.Second < 1)
    throw UsageError("--shard " + std::string(Text) + ": N must be at least 1");
  if (*Shard.First < 1 || *Shard.First > *Shard.Second)
    throw UsageError("--shard " + std::string(Text) + ": K must lie between 1 and N");
  return ShardSpec{*Shard.First, *Shard.Second};
}

std::int32_t ParseJobs(std::string_view Text) {
  const std::optional<std::int32_t> Jobs = ParseWhole(Text);
  if (!Jobs || *Jobs < 1)
    throw UsageError("--jobs needs a whole number of threads, at least 1, not " + Quote(Text));
  return *Jobs;
}

std::uint64_t ParseMemory(std::string_view Text) {
  const std::optional<std::uint64_t> Bytes = ParseMemorySize(Text);
  if (!Bytes)
    throw UsageError("--memory needs a size such as 8G or 500M (K, M, G, T: powers of 1024), "
                     "more than 0, not " +
                     Quote(Text));
  return *Bytes;
}

} // namespace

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
  if (Text.empty() || Text.size() > 19 ||
      Text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t Value = 0;
  for (const char C : Text)
    Value = Value * 10 + static_cast<std::uint64_t>(C - '0');
  std::uint64_t Bytes = 0;
  if (Value == 0 || __builtin_mul_overflow(Value, Unit, &Bytes) || Bytes > (std::uint64_t{1} << 63))
    return std::nullopt;
  return Bytes;
}

bool IsSequenceCommand(std::span<const std::string_view> Arguments) {
  for (const std::string_view Argument : Arguments) {
    if (Argument == "--")
      return false;
    const std::string_view Name = NameOf(Argument);
    if (TakesValue(Name) || IsFlag(Name))
      return true;
  }
  return false;
}

SequenceOptions ParseSequenceOptions(std::span<const std::string_view> Arguments,
                                     std::int32_t MaxN) {
  SequenceOptions Options;
  std::vector<std::string_view> Given; // option names, in order, for the checks below
  std::vector<std::string_view> Positional;
  bool OptionsEnded = false;
  for (std::size_t Index = 0; Index < Arguments.size(); ++Index) {
    const std::string_view Argument = Arguments[Index];
    if (OptionsEnded || !Argument.starts_with("-") || Argument == "-") {
      Positional.push_back(Argument);
      continue;
    }
    if (Argument == "--") {
      OptionsEnded = true;
      continue;
    }
    if (Argument == "-h" || Argument == "--help") {
      Options.ShowHelp = true;
      continue;
    }
    const std::string_view Name = NameOf(Argument);
    if (!TakesValue(Name) && !IsFlag(Name))
      throw UsageError(Quote(Argument) + " is not an option of --sequence or --merge");
    for (const std::string_view Earlier : Given)
      if (Earlier == Name)
        throw UsageError(std::string(Name) + " is given more than once");
    Given.push_back(Name);

    if (IsFlag(Name)) {
      if (Name.size() != Argument.size())
        throw UsageError(std::string(Name) + " takes no value: " + Quote(Argument));
      if (Name == "--strict")
        Options.Strict = true;
      else
        Options.Merge = true;
      continue;
    }
    std::string_view Value;
    if (Name.size() < Argument.size()) {
      Value = Argument.substr(Name.size() + 1);
    } else {
      if (Index + 1 == Arguments.size())
        throw UsageError(std::string(Name) + " needs a value");
      Value = Arguments[++Index];
    }
    if (Name == "--sequence")
      ParseRange(Value, MaxN, Options);
    else if (Name == "--jobs")
      Options.Jobs = ParseJobs(Value);
    else if (Name == "--memory")
      Options.Memory = ParseMemory(Value);
    else if (Name == "--shard")
      Options.Shard = ParseShard(Value);
    else if (Value.empty())
      throw UsageError("--output needs a file name");
    else
      Options.Output = std::string(Value);
  }
  if (Options.ShowHelp)
    return Options;

  const bool Counting = std::find(Given.begin(), Given.end(), "--sequence") != Given.end();
  if (Options.Merge) {
    for (const std::string_view Name : Given)
      if (Name != "--merge")
        throw UsageError(std::string(Name) + " does not combine with --merge");
    if (Positional.empty())
      throw UsageError("--merge needs the shard files to add up");
    Options.MergeFiles.assign(Positional.begin(), Positional.end());
    return Options;
  }
  if (!Counting)
    throw UsageError(std::string(Given.front()) + " needs --sequence FROM-TO");
  if (!Positional.empty())
    throw UsageError("--sequence takes no NUMBER, but " + Quote(Positional.front()) + " was given");
  return Options;
}

} // namespace quorvel::cli
