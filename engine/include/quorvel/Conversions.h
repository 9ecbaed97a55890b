// Number texts the run reads and writes: the input conversion, decimal text
// and the four-significant-digit format of the summary and time texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// Accepts, after any leading blanks, an optional sign and decimal digits in
// the signed 32-bit range, or "$", "x", "X", "0x", "0X" and hexadecimal
// digits of at most 32 significant bits taken as a bit pattern, with nothing
// after the digits. Anything else raises Error("'<Text>' is not a valid
// integer value").
std::int32_t TextToInt(std::string_view Text);

std::string IntToText(std::int64_t Value);

// The exact binary value rounded half up to four significant digits (so
// 0.010015, stored as 0.0100149999..., gives "0.01001"), trailing zeros dropped;
// positional from 0.0001 to below 10000, otherwise as "1.235E4" / "5.8E-5".
std::string FormatGeneral4(double Value, std::string_view DecimalSeparator);

} // namespace quorvel
