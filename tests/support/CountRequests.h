// The request of the count tests: the terms From .. To (or 1 .. To) of one
// question, so that a test names only what it varies.
#pragma once

#include "quorvel/count/SequenceCount.h"

#include <cstdint>

namespace quorvel::test {

inline SequenceRequest RequestFromTo(std::int32_t From, std::int32_t To, const Question& Asked,
                                     bool Strict, std::int32_t Jobs) {
  SequenceRequest Request;
  Request.From = From;
  Request.To = To;
  Request.Strict = Strict;
  Request.Asked = Asked;
  Request.Jobs = Jobs;
  return Request;
}

inline SequenceRequest RequestUpTo(std::int32_t To, const Question& Asked, bool Strict,
                                   std::int32_t Jobs) {
  return RequestFromTo(1, To, Asked, Strict, Jobs);
}

} // namespace quorvel::test
