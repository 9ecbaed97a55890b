// Number texts: the input conversion with its accepted forms and its error,
// decimal text, the four-digit general format, and the full-stop rule.
#include "quorvel/Conversions.h"
#include "quorvel/Error.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel {
namespace {

// Hexadecimal text gives the 32-bit pattern, so $FFFFFFFF is -1 and 0x80000000 the smallest value,
// while decimal text must lie in the signed range. Leading zeros don't count towards the width, as
// the twelve digits after the last $ show.
TEST(TextToInt, AcceptedForms) {
  const struct {
    const char* Text;
    std::int32_t Value;
  } Cases[] = {
      {"80", 80},
      {"   80", 80},
      {"+80", 80},
      {"  -5", -5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"$50", 80},
      {"x50", 80},
      {"X50", 80},
      {"0x50", 80},
      {"0XfF", 255},
      {" $7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"0x80000000", std::numeric_limits<std::int32_t>::min()},
      {"$000000000050", 80},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(TextToInt(Case.Text), Case.Value) << "'" << Case.Text << "'";
}

// Spaces may lead but not trail, a tab is no space here, and a sign can't stand before a
// hexadecimal prefix. $100000000 fails because it needs 33 bits.
TEST(TextToInt, RejectsEverythingElseWithTheWholeText) {
  for (const char* Text :
       {"",    " ",    "80 ",  "abc",        "8a",          "+",
        "-",   "+-5",  "- 5",  "2147483648", "-2147483649", "99999999999999999999",
        "$",   "0x",   "0x1G", "-$5",        "+0x5",        "$100000000",
        "1e3", "\t80", "８０"}) {
    try {
      TextToInt(Text);
      ADD_FAILURE() << "accepted '" << Text << "'";
    } catch (const Error& E) {
      EXPECT_EQ(E.what(), "'" + std::string(Text) + "' is not a valid integer value");
    }
  }
}

TEST(IntToText, PlainDecimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-42), "-42");
  EXPECT_EQ(IntToText(30124616), "30124616");
  // The smallest value has no positive counterpart in 64 bits, so a conversion that negates first
  // would overflow.
  EXPECT_EQ(IntToText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(FormatGeneral4, PositionalAndScientific) {
  const struct {
    double Value;
    const char* Text;
  } Cases[] = {
      {0, "0"},
      {0.0001, "0.0001"},
      {0.001746, "0.001746"},
      {1.23456, "1.235"},
      {1.2344, "1.234"},
      {30.124616, "30.12"},
      {120, "120"},
      {9999, "9999"},
      {9999.4, "9999"},
      {5.8e-5, "5.8E-5"},
      {1e-6, "1E-6"},
      {9999.5, "1E4"},
      {12345, "1.235E4"},
      {0.000099996, "0.0001"},
      {1.0625, "1.063"}, // an exact tie rounds up, not to even
      {2.5, "2.5"},
      {3.0, "3"},
      {100000, "1E5"},
      {-30.124616, "-30.12"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(FormatGeneral4(Case.Value, "."), Case.Text) << Case.Value;
}

TEST(FormatGeneral4, UsesTheGivenSeparator) {
  EXPECT_EQ(FormatGeneral4(30.124616, ","), "30,12");
  EXPECT_EQ(FormatGeneral4(5.8e-5, ","), "5,8E-5");
  EXPECT_EQ(FormatGeneral4(120, ","), "120");
}

// The last character decides by its code: '-' (0x2D) lies just below the full stop (0x2E) and '/'
// (0x2F) just above. The full stop itself isn't above, so none is doubled. In UTF-8 the last case
// ends in the byte 0xA4, which is negative as a signed char, so the comparison has to treat it as
// unsigned.
TEST(WithFullStop, AddsOneOnlyAfterCharactersAboveTheFullStop) {
  EXPECT_EQ(WithFullStop("'abc' is not a valid integer value"),
            "'abc' is not a valid integer value.");
  EXPECT_EQ(WithFullStop("Done."), "Done.");
  EXPECT_EQ(WithFullStop("Stop!"), "Stop!");
  EXPECT_EQ(WithFullStop("(x)"), "(x)");
  EXPECT_EQ(WithFullStop("a "), "a ");
  EXPECT_EQ(WithFullStop("a-"), "a-");
  EXPECT_EQ(WithFullStop("a/"), "a/.");
  EXPECT_EQ(WithFullStop(""), "");
  EXPECT_EQ(WithFullStop("Zahl ä"), "Zahl ä.");
}

} // namespace
} // namespace quorvel
