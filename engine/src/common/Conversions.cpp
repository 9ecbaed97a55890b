// Number texts of a run: the input conversion, decimal text, the
// four-significant-digit format, and the error box's full-stop rule.
#include "quorvel/Conversions.h"
#include "quorvel/Error.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quorvel {

namespace {

[[noreturn]] void ThrowNotAnInteger(std::string_view Text) {
  throw Error("'" + std::string(Text) + "' is not a valid integer value");
}

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  return -1;
}

} // namespace

std::int32_t TextToInt(std::string_view Text) {
  std::size_t At = 0;
  while (At < Text.size() && Text[At] == ' ')
    ++At;
  const std::string_view Rest = Text.substr(At);

  // Hexadecimal: the digits are a 32-bit pattern, so "$FFFFFFFF" is -1.
  std::size_t HexStart = 0;
  if (Rest.starts_with("0x") || Rest.starts_with("0X"))
    HexStart = 2;
  else if (Rest.starts_with("$") || Rest.starts_with("x") || Rest.starts_with("X"))
    HexStart = 1;
  if (HexStart != 0) {
    const std::string_view Digits = Rest.substr(HexStart);
    if (Digits.empty())
      ThrowNotAnInteger(Text);
    std::uint64_t Value = 0;
    for (const char C : Digits) {
      const int Digit = HexDigitValue(C);
      if (Digit < 0)
        ThrowNotAnInteger(Text);
      Value = Value * 16 + static_cast<std::uint64_t>(Digit);
      if (Value > 0xFFFFFFFFu)
        ThrowNotAnInteger(Text);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value));
  }

  bool Negative = false;
  std::string_view Digits = Rest;
  if (!Digits.empty() && (Digits[0] == '+' || Digits[0] == '-')) {
    Negative = Digits[0] == '-';
    Digits.remove_prefix(1);
  }
  if (Digits.empty())
    ThrowNotAnInteger(Text);
  // Accumulate the magnitude so that -2147483648 fits and 2147483648 fails.
  const std::uint64_t Limit = Negative ? 2147483648u : 2147483647u;
  std::uint64_t Magnitude = 0;
  for (const char C : Digits) {
    if (C < '0' || C > '9')
      ThrowNotAnInteger(Text);
    Magnitude = Magnitude * 10 + static_cast<std::uint64_t>(C - '0');
    if (Magnitude > Limit)
      ThrowNotAnInteger(Text);
  }
  const auto Signed = static_cast<std::int64_t>(Magnitude);
  return static_cast<std::int32_t>(Negative ? -Signed : Signed);
}

std::string IntToText(std::int64_t Value) {
  return std::to_string(Value);
}

std::string FormatGeneral4(double Value, std::string_view DecimalSeparator) {
  if (Value == 0)
    return "0";
  if (!std::isfinite(Value))
    return std::isnan(Value) ? "NAN" : (Value > 0 ? "INF" : "-INF");
  std::string Sign;
  if (Value < 0) {
    Sign = "-";
    Value = -Value;
  }
  // The fifth significant digit decides, and it is the digit of the exact
  // binary value: 0.010015 is stored as 0.0100149999..., so it rounds down,
  // and an exact tie such as 1.0625 rounds up, not to even. Fewer digits
  // would round first and could carry into the fifth (seventeen give
  // 1.0015000000000000e-02). The longest exact expansion of a double has
  // 767 significant digits, so 767 digits after the point print every one
  // of them and round nothing. std::to_chars also ignores the C locale, which a
  // front end may have set to one with another decimal point.
  char Buffer[800];
  const auto Written =
      std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::scientific, 767);
  *Written.ptr = '\0';
  // Buffer: d.ddd...de[+-]XX
  int Leading = (Buffer[0] - '0') * 1000 + (Buffer[2] - '0') * 100 + (Buffer[3] - '0') * 10 +
                (Buffer[4] - '0');
  int Exponent = std::atoi(std::strchr(Buffer, 'e') + 1);
  if (Buffer[5] >= '5')
    ++Leading;
  if (Leading == 10000) {
    Leading = 1000;
    ++Exponent;
  }
  std::string Digits = std::to_string(Leading);
  while (Digits.size() > 1 && Digits.back() == '0')
    Digits.pop_back();

  std::string Text = Sign;
  if (Exponent >= -4 && Exponent <= 3) {
    if (Exponent < 0) {
      Text += '0';
      Text += DecimalSeparator;
      Text.append(static_cast<std::size_t>(-Exponent - 1), '0');
      Text += Digits;
    } else {
      const auto IntegerDigits = static_cast<std::size_t>(Exponent + 1);
      if (Digits.size() <= IntegerDigits) {
        Text += Digits;
        Text.append(IntegerDigits - Digits.size(), '0');
      } else {
        Text += Digits.substr(0, IntegerDigits);
        Text += DecimalSeparator;
        Text += Digits.substr(IntegerDigits);
      }
    }
  } else {
    Text += Digits[0];
    if (Digits.size() > 1) {
      Text += DecimalSeparator;
      Text += Digits.substr(1);
    }
    Text += 'E';
    Text += std::to_string(Exponent);
  }
  return Text;
}

} // namespace quorvel
