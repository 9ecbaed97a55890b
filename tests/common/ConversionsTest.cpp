// Number texts: the input conversion with its accepted forms and its error,
// decimal text, the four-digit general format, and the full-stop rule.
#include "quorvel/Conversions.h"
#include "quorvel/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

namespace quorvel {
namespace {

TEST(TextToInt, AcceptedForms) {
  // Hexadecimal digits give the 32 bits of the result, not a magnitude, so $FFFFFFFF reads as -1.
  // Leading zeros do not count towards the width: $000000000050 has twelve digits and is still 80.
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

// Blanks may lead but not trail or follow a sign, a tab is no blank, and a sign cannot precede a
// hexadecimal prefix. Decimal text must fit the signed range, so 2147483648 fails although
// 0x80000000 is accepted.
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
      // The std::string on the right makes this compare characters, not addresses. The message
      // quotes the input with its blanks, as in '80 '.
      EXPECT_EQ(E.what(), "'" + std::string(Text) + "' is not a valid integer value");
    }
  }
}

TEST(IntToText, PlainDecimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-42), "-42");
  EXPECT_EQ(IntToText(30124616), "30124616");
  // The magnitude 2^63 does not fit a signed 64-bit integer, so negating before conversion would
  // overflow.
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

// The fifth significant digit of the exact binary value decides: a decimal
// tie stored just below rounds down, an exact tie rounds up.
TEST(FormatGeneral4, RoundsTheExactBinaryValueHalfUp) {
  // Rounding works on the magnitude, so -30.125 gives -30.13. 100.05 lies below its tie, rounds to
  // 100.0 and loses both zero and separator.
  const struct {
    double Value;
    const char* Text;
  } Cases[] = {
      {0.010015, "0.01001"},   // 0.0100149999999999995969...
      {1.0065, "1.006"},       // 1.00649999999999995026...
      {10.045, "10.04"},       // 10.0449999999999999289...
      {100.05, "100"},         // 100.049999999999997157...
      {0.0010045, "0.001004"}, // 0.00100449999999999996756...
      {1.0005e-5, "1E-5"},     // 1.00049999999999999231...e-5
      {std::nextafter(1.0625, 0.0), "1.062"},
      {1.0035, "1.004"}, // 1.00350000000000005861...: above the tie
      {12.345, "12.35"}, // 12.3450000000000006394...
      {1.0625, "1.063"}, // exact ties
      {0.15625, "0.1563"},
      {30.125, "30.13"},
      {1062.5, "1063"},
      {123450, "1.235E5"},
      {-0.010015, "-0.01001"},
      {-30.125, "-30.13"},
  };
  // Twenty digits show on which side of a tie the stored double lies; the default six would print
  // 1.0625 and its lower neighbour alike.
  for (const auto& Case : Cases)
    EXPECT_EQ(FormatGeneral4(Case.Value, "."), Case.Text) << std::setprecision(20) << Case.Value;
}

TEST(FormatGeneral4, UsesTheGivenSeparator) {
  EXPECT_EQ(FormatGeneral4(30.124616, ","), "30,12");
  EXPECT_EQ(FormatGeneral4(5.8e-5, ","), "5,8E-5");
  EXPECT_EQ(FormatGeneral4(120, ","), "120");
}

// The last byte decides: '-' is 0x2D, just below the full stop's 0x2E, and '/' is 0x2F, just
// above. In UTF-8 ä ends in 0xA4, which counts as above only in an unsigned comparison.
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
