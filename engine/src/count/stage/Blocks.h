// The blocks of n of a stage: one run of the groups for a block's largest n
// counts every n of the block at once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quorvel::detail::sequence {

struct Block {
  std::int32_t Lowest = 0;
  std::int32_t Highest = 0;
};

// Blocks from From to To. One run for the block's largest n counts the whole
// block, and the work grows steeply with n, so a block reaches down about
// an eighth of its top: the lower n of a block cost little extra, and the
// terms still come out in steps.
inline std::vector<Block> MakeBlocks(std::int32_t From, std::int32_t To) {
  std::vector<Block> Down;
  for (std::int32_t Hi = To; Hi >= From;) {
    const std::int32_t Width = std::max(12, Hi / 8);
    const std::int32_t Lo = std::max(From, Hi - Width + 1);
    Down.push_back({Lo, Hi});
    Hi = Lo - 1;
  }
  std::reverse(Down.begin(), Down.end());
  return Down;
}

// The estimated share of a block in the work, for the progress report; the
// time for one n doubled about every 80 n between 300 and 1000.
inline double BlockWeight(const Block& B) {
  return std::exp2(static_cast<double>(B.Highest) / 80.0);
}

} // namespace quorvel::detail::sequence
