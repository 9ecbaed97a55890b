// The chunks in which the run on several threads records its events: what
// is replayed is what was recorded, counts of every width and
// decompositions that share their first parts with the one before.
#include "parallel/EventChunk.h"

#include "quorvel/search/Partition.h"
#include "quorvel/search/WideCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::detail {
namespace {

using Parts = std::vector<std::int32_t>;

std::string CountText(const WideCount& Count) {
  std::string Text = "+";
  Text += Count.ToText();
  return Text;
}

// What a run is told, as text: "+N" for Advance(N), the parts otherwise.
struct Recording {
  std::vector<std::string> Events;
  int EndAfter = -1;

  bool Advance(const WideCount& Count) {
    Events.push_back(CountText(Count));
    return Goes();
  }
  bool Decomposition(PartitionState& Held, std::int32_t Count) {
    std::string Text;
    for (std::int32_t K = 1; K <= Count; ++K)
      Text += std::to_string(Held.Parts[static_cast<std::size_t>(K)]) + " ";
    Events.push_back(Text);
    return Goes();
  }
  bool Goes() { return EndAfter < 0 || static_cast<int>(Events.size()) < EndAfter; }
};

struct Step {
  WideCount Advanced;
  Parts Decomposition;
};

WideCount TwoToThe(int Exponent) {
  WideCount Value = 1;
  for (int K = 0; K < Exponent; ++K)
    Value += Value;
  return Value;
}

// Records Steps into one chunk, as a worker does, and says what a run
// would be told.
void Record(EventChunk& Chunk, const std::vector<Step>& Steps, Recording& Expected) {
  auto Held = std::make_unique<PartitionState>();
  std::vector<std::uint16_t> Last(64);
  for (const Step& S : Steps) {
    if (!(S.Advanced == WideCount{}))
      Expected.Events.push_back(CountText(S.Advanced));
    std::string Text;
    for (std::size_t K = 0; K < S.Decomposition.size(); ++K) {
      Held->Parts[K + 1] = S.Decomposition[K];
      Text += std::to_string(S.Decomposition[K]) + " ";
    }
    if (!S.Decomposition.empty())
      Expected.Events.push_back(Text);
    AppendEvent(Chunk, S.Advanced, Held.get(), static_cast<std::int32_t>(S.Decomposition.size()),
                Last);
  }
}

TEST(EventChunk, ReplaysWhatWasRecordedStoringSharedPartsOnce) {
  const std::vector<Step> Steps = {
      {5, {10, 5, 3, 2}},     {TwoToThe(70) + 3, {10, 5, 4}}, // shares 10 5
      {0, {10, 5, 4, 1}},                                     // shares all three
      {TwoToThe(64), {9, 1}},                                 // shares nothing
      {0, {10, 5}},           // shares nothing: the previous one starts with 9
      {TwoToThe(64) - 1, {}}, // the largest count kept in the event itself
  };
  EventChunk Chunk;
  Recording Expected;
  Record(Chunk, Steps, Expected);
  EXPECT_EQ(Chunk.Parts.size(), 4u + 1 + 1 + 2 + 2);
  EXPECT_EQ(Chunk.Wide.size(), 2u);

  auto State = std::make_unique<PartitionState>();
  Recording Replayed;
  EXPECT_TRUE(ReplayChunk(Chunk, *State, Replayed));
  EXPECT_EQ(Replayed.Events, Expected.Events);
}

TEST(EventChunk, ReplayStopsWhereTheRunEndsTheWalk) {
  EventChunk Chunk;
  Recording Expected;
  Record(Chunk, {{1, {4, 2}}, {2, {4, 1}}, {3, {3}}}, Expected);
  auto State = std::make_unique<PartitionState>();
  Recording Replayed;
  Replayed.EndAfter = 3;
  EXPECT_FALSE(ReplayChunk(Chunk, *State, Replayed));
  EXPECT_EQ(Replayed.Events,
            std::vector<std::string>(Expected.Events.begin(), Expected.Events.begin() + 3));
}

} // namespace
} // namespace quorvel::detail
