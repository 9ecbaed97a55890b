// The b-files in docs/, which the counting engine wrote and the tests hold
// both engines and their own references to: the terms "n a(n)" by n, as
// their decimal text. QUORVEL_DOCS_DIR, the folder, is set for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace quorvel::test {

// The terms of docs/Name (such as "b051908.txt"); comment lines are passed
// over, and a missing file fails the test.
inline std::map<std::int32_t, std::string> ReadBFile(const std::string& Name) {
  std::ifstream File(std::string(QUORVEL_DOCS_DIR) + "/" + Name);
  EXPECT_TRUE(File) << "docs/" << Name << " is missing";
  std::map<std::int32_t, std::string> Terms;
  std::string Line;
  while (std::getline(File, Line)) {
    if (Line.empty() || Line.starts_with('#'))
      continue;
    std::istringstream Fields(Line);
    std::int32_t N = 0;
    std::string Term;
    if (Fields >> N >> Term)
      Terms[N] = Term;
    else
      ADD_FAILURE() << "docs/" << Name << " holds a line that is no term: " << Line;
  }
  return Terms;
}

// The b-file of the sum 1, with distinct parts or any.
inline std::string SumOneBFile(bool Strict) {
  return Strict ? "b051907.txt" : "b051908.txt";
}

} // namespace quorvel::test
