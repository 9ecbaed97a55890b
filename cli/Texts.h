// The small text rules every part of quorvel-cli shares: how a file name or
// an argument is quoted in a message, and what counts as a whole number.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cli {

// Text in single quotes, the way every message quotes a file name or an
// argument. Built by appending: GCC 12 warns falsely (-Wrestrict) about
// "'" + text.
inline std::string Quote(std::string_view Text) {
  std::string Quoted(1, '\'');
  Quoted += Text;
  Quoted += '\'';
  return Quoted;
}

// Decimal digits only: no sign, no blanks, not empty.
inline bool IsDigits(std::string_view Text) {
  return !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The value of IsDigits text; nothing for any other text and for a value
// beyond int32.
inline std::optional<std::int32_t> ParseWhole(std::string_view Text) {
  if (!IsDigits(Text))
    return std::nullopt;
  std::int32_t Value = 0;
  const auto [End, Failure] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Failure != std::errc() || End != Text.data() + Text.size())
    return std::nullopt;
  return Value;
}

} // namespace quorvel::cli
