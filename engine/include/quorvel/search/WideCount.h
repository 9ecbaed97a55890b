// A 192-bit unsigned count: the partitions a run for 2000 examines when it
// goes through all its candidates number 3.8e46 (155 bits), beyond any
// built-in type.
#pragma once

#include "quorvel/UInt128.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace quorvel {

class WideCount {
public:
  constexpr WideCount() = default;
  constexpr WideCount(std::uint64_t Value) : Lo(Value) {} // NOLINT: a count widens implicitly

  friend constexpr bool operator==(const WideCount&, const WideCount&) = default;
  friend constexpr bool operator<(const WideCount& A, const WideCount& B) {
    if (A.Hi != B.Hi)
      return A.Hi < B.Hi;
    if (A.Mid != B.Mid)
      return A.Mid < B.Mid;
    return A.Lo < B.Lo;
  }
  friend constexpr bool operator<=(const WideCount& A, const WideCount& B) { return !(B < A); }
  friend constexpr bool operator>(const WideCount& A, const WideCount& B) { return B < A; }

  // Wraps modulo 2^192; no count of a run comes near that.
  constexpr WideCount& operator+=(const WideCount& B) {
    const UInt128 Low = static_cast<UInt128>(Lo) + B.Lo;
    const UInt128 Middle =
        static_cast<UInt128>(Mid) + B.Mid + static_cast<std::uint64_t>(Low >> 64);
    Lo = static_cast<std::uint64_t>(Low);
    Mid = static_cast<std::uint64_t>(Middle);
    Hi = Hi + B.Hi + static_cast<std::uint64_t>(Middle >> 64);
    return *this;
  }
  // Requires B <= *this.
  constexpr WideCount& operator-=(const WideCount& B) {
    const std::uint64_t BorrowLo = Lo < B.Lo ? 1 : 0;
    Lo -= B.Lo;
    const UInt128 Need = static_cast<UInt128>(B.Mid) + BorrowLo;
    const std::uint64_t BorrowMid = Mid < Need ? 1 : 0;
    Mid = static_cast<std::uint64_t>(Mid - Need);
    Hi = Hi - B.Hi - BorrowMid;
    return *this;
  }
  friend constexpr WideCount operator+(WideCount A, const WideCount& B) { return A += B; }
  friend constexpr WideCount operator-(WideCount A, const WideCount& B) { return A -= B; }

  // Whether the value fits in 64 bits, and then the value.
  constexpr bool FitsIn64() const { return Hi == 0 && Mid == 0; }
  constexpr std::uint64_t Low64() const { return Lo; }

  // Quotient by Divisor (non-zero), the remainder returned through Rest.
  constexpr WideCount DividedBy(std::uint64_t Divisor, std::uint64_t& Rest) const {
    WideCount Quotient;
    UInt128 Carry = Hi % Divisor;
    Quotient.Hi = Hi / Divisor;
    UInt128 Part = (Carry << 64) | Mid;
    Quotient.Mid = static_cast<std::uint64_t>(Part / Divisor);
    Carry = Part % Divisor;
    Part = (Carry << 64) | Lo;
    Quotient.Lo = static_cast<std::uint64_t>(Part / Divisor);
    Rest = static_cast<std::uint64_t>(Part % Divisor);
    return Quotient;
  }

  constexpr WideCount Times(std::uint64_t Factor) const {
    WideCount Product;
    const UInt128 Low = static_cast<UInt128>(Lo) * Factor;
    const UInt128 Middle =
        static_cast<UInt128>(Mid) * Factor + static_cast<std::uint64_t>(Low >> 64);
    Product.Lo = static_cast<std::uint64_t>(Low);
    Product.Mid = static_cast<std::uint64_t>(Middle);
    Product.Hi = Hi * Factor + static_cast<std::uint64_t>(Middle >> 64);
    return Product;
  }

  // Rounded to nearest, as converting a 64-bit count is: the top 128 bits
  // with every lower bit folded into the last one round exactly like the
  // whole value, since 128 bits leave far more than the two guard bits a
  // double's 53 need.
  double ToDouble() const {
    if (Hi == 0)
      return static_cast<double>((static_cast<UInt128>(Mid) << 64) | Lo);
    const int Shift = 64 - __builtin_clzll(Hi);
    UInt128 Top = 0;
    bool Sticky = false;
    if (Shift == 64) {
      Top = (static_cast<UInt128>(Hi) << 64) | Mid;
      Sticky = Lo != 0;
    } else {
      Top = (static_cast<UInt128>(Hi) << (128 - Shift)) |
            (static_cast<UInt128>(Mid) << (64 - Shift)) | (Lo >> Shift);
      Sticky = (Lo & ((std::uint64_t{1} << Shift) - 1)) != 0;
    }
    return std::ldexp(static_cast<double>(Top | (Sticky ? 1u : 0u)), Shift);
  }

  std::string ToText() const {
    std::string Digits;
    WideCount Rest = *this;
    do {
      std::uint64_t Digit = 0;
      Rest = Rest.DividedBy(10, Digit);
      Digits.insert(Digits.begin(), static_cast<char>('0' + Digit));
    } while (!(Rest == WideCount{}));
    return Digits;
  }

private:
  std::uint64_t Lo = 0;
  std::uint64_t Mid = 0;
  std::uint64_t Hi = 0;
};

} // namespace quorvel
