// The sequence mode's texts and its checks of a request; the counting
// itself is in SequenceCountEngine.cpp.
#include "quorvel/SequenceCount.h"

#include "quorvel/Error.h"
#include "quorvel/SequenceCountDetail.h"

#include <algorithm>

namespace quorvel {

// The engine is exact for every n whose scales fit 126 bits (far beyond
// this), so the bound is set by time and memory: see SequenceCountEngine.cpp.
const std::int32_t MaxSequenceN = 2000;

std::string TermCountText(TermCount Value) {
  std::string Digits;
  do {
    Digits.push_back(static_cast<char>('0' + static_cast<int>(Value % 10)));
    Value /= 10;
  } while (Value != 0);
  std::reverse(Digits.begin(), Digits.end());
  return Digits;
}

TermCount ParseTermCount(std::string_view Text) {
  if (Text.empty())
    throw Error("'' is not a count");
  TermCount Value = 0;
  for (const char C : Text) {
    if (C < '0' || C > '9')
      throw Error("'" + std::string(Text) + "' is not a count");
    if (__builtin_mul_overflow(Value, TermCount{10}, &Value) ||
        __builtin_add_overflow(Value, static_cast<TermCount>(C - '0'), &Value))
      throw Error("'" + std::string(Text) + "' is too large for a count");
  }
  return Value;
}

namespace detail {

void ValidateSequenceRequest(const SequenceRequest& Request) {
  const auto Text = [](std::int32_t X) { return std::to_string(X); };
  if (Request.From < 1)
    throw Error("The range must start at 1 or above, not at " + Text(Request.From));
  if (Request.From > Request.To)
    throw Error("The range " + Text(Request.From) + "-" + Text(Request.To) +
                " is reversed: its start is above its end");
  if (Request.To > MaxSequenceN)
    throw Error("The sequence mode counts n up to " + Text(MaxSequenceN) + ", not " +
                Text(Request.To));
  if (Request.Jobs < 1)
    throw Error("The number of jobs must be at least 1, not " + Text(Request.Jobs));
  if (Request.Shard.Count < 1)
    throw Error("The number of shards must be at least 1, not " + Text(Request.Shard.Count));
  if (Request.Shard.Index < 1 || Request.Shard.Index > Request.Shard.Count)
    throw Error("Shard " + Text(Request.Shard.Index) + " does not exist: the shards are 1 to " +
                Text(Request.Shard.Count));
}

} // namespace detail

} // namespace quorvel
