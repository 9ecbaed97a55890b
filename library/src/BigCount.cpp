// BigCount: exact counts of any size in 32-bit limbs, so that a term of the
// counting engine (128 bits) and any larger count to come fit alike.
#include "Library.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr std::uint32_t DecimalBase = 1'000'000'000;
constexpr int DecimalBaseDigits = 9;

void Trim(std::vector<std::uint32_t>& Limbs) {
  while (!Limbs.empty() && Limbs.back() == 0)
    Limbs.pop_back();
}

// Limbs = Limbs * Factor + Addend.
void MultiplyAdd(std::vector<std::uint32_t>& Limbs, std::uint32_t Factor, std::uint32_t Addend) {
  std::uint64_t Carry = Addend;
  for (std::uint32_t& Limb : Limbs) {
    const std::uint64_t Product = std::uint64_t{Limb} * Factor + Carry;
    Limb = static_cast<std::uint32_t>(Product);
    Carry = Product >> 32;
  }
  if (Carry != 0)
    Limbs.push_back(static_cast<std::uint32_t>(Carry));
}

// Limbs = Limbs / Divisor; returns the remainder.
std::uint32_t DivideInPlace(std::vector<std::uint32_t>& Limbs, std::uint32_t Divisor) {
  std::uint64_t Rest = 0;
  for (auto Limb = Limbs.rbegin(); Limb != Limbs.rend(); ++Limb) {
    const std::uint64_t Part = (Rest << 32) | *Limb;
    *Limb = static_cast<std::uint32_t>(Part / Divisor);
    Rest = Part % Divisor;
  }
  Trim(Limbs);
  return static_cast<std::uint32_t>(Rest);
}

} // namespace

BigCount::BigCount(std::uint64_t Value) {
  if (Value != 0)
    Limbs.push_back(static_cast<std::uint32_t>(Value));
  if ((Value >> 32) != 0)
    Limbs.push_back(static_cast<std::uint32_t>(Value >> 32));
}

BigCount BigCount::FromDecimal(const std::string& Digits) {
  if (Digits.empty() || !std::all_of(Digits.begin(), Digits.end(),
                                     [](char Digit) { return Digit >= '0' && Digit <= '9'; }))
    throw Error("'" + Digits + "' is not a count: a count is written in decimal digits alone");
  if (Digits.size() > 1 && Digits.front() == '0')
    throw Error("'" + Digits + "' is not a count: a count has no leading zeros");
  BigCount Count;
  for (const char Digit : Digits)
    MultiplyAdd(Count.Limbs, 10, static_cast<std::uint32_t>(Digit - '0'));
  Trim(Count.Limbs);
  return Count;
}

std::string BigCount::Decimal() const {
  if (Limbs.empty())
    return "0";
  std::vector<std::uint32_t> Rest = Limbs;
  std::vector<std::uint32_t> Groups;
  while (!Rest.empty())
    Groups.push_back(DivideInPlace(Rest, DecimalBase));
  std::string Text = std::to_string(Groups.back());
  for (auto Group = Groups.rbegin() + 1; Group != Groups.rend(); ++Group) {
    const std::string Digits = std::to_string(*Group);
    Text.append(static_cast<std::size_t>(DecimalBaseDigits) - Digits.size(), '0');
    Text += Digits;
  }
  return Text;
}

std::uint64_t BigCount::ToUInt64() const {
  if (Limbs.size() > 2)
    throw Error("The count " + Decimal() + " does not fit in 64 bits");
  std::uint64_t Value = 0;
  for (std::size_t At = Limbs.size(); At-- > 0;)
    Value = (Value << 32) | Limbs[At];
  return Value;
}

BigCount ToBigCount(UInt128 Value) {
  // The limbs are the class's own: a count above 64 bits, rare and never in
  // a loop, goes through its decimal text.
  if (Value >> 64 == 0)
    return BigCount(static_cast<std::uint64_t>(Value));
  return BigCount::FromDecimal(UInt128Text(Value));
}

} // namespace quorvel
