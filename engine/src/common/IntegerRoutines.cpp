// IsPrime: trial division by the odd primes up to 137 through their inverses
// modulo 2^32, then a deterministic strong-probable-prime test in Montgomery
// arithmetic with R = 2^32.
#include "quorvel/IntegerRoutines.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvel {
namespace {

constexpr std::array<std::uint8_t, 32> Primes = {3,  5,  7,   11,  13,  17,  19,  23,  29,  31, 37,
                                                 41, 43, 47,  53,  59,  61,  67,  71,  73,  79, 83,
                                                 89, 97, 101, 103, 107, 109, 113, 127, 131, 137};

// Inverse of an odd P modulo 2^32 by Newton's iteration: P*P = 1 (mod 8), so
// P is its own inverse in the low 3 bits, and each step Y*(2 - P*Y) doubles
// the correct low bits (3, 6, 12, 24, 48).
constexpr std::uint32_t InverseOf(std::uint32_t P) {
  std::uint32_t Y = P;
  for (int Step = 0; Step < 4; ++Step)
    Y *= 2U - P * Y;
  return Y;
}

constexpr std::array<std::uint32_t, 32> MakeInverses() {
  std::array<std::uint32_t, 32> Inverses{};
  for (std::size_t I = 0; I < Primes.size(); ++I)
    Inverses[I] = InverseOf(Primes[I]);
  return Inverses;
}

constexpr std::array<std::uint32_t, 32> Inverses = MakeInverses();

static_assert(Inverses.front() == 0xAAAAAAABU);
static_assert(Inverses[1] == 0xCCCCCCCDU);
static_assert(Inverses.back() == 0x077975B9U);
static_assert([] {
  for (std::size_t I = 0; I < Primes.size(); ++I)
    if (static_cast<std::uint32_t>(Primes[I] * Inverses[I]) != 1U)
      return false;
  return true;
}());

// 137^2: below it the primes up to the square root settle the question.
constexpr std::uint32_t StrongTestFrom = 18769;
// The smallest composite that is a strong probable prime to both 31 and 73.
constexpr std::uint32_t LargeBasesFrom = 9080191;

// Remainder of (High*2^32 + Low) modulo N; needs High < N, so the quotient
// fits in 32 bits and the hardware 64-by-32 division cannot fault.
inline std::uint32_t Remainder64By32(std::uint32_t High, std::uint32_t Low, std::uint32_t N) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  std::uint32_t Quotient;
  std::uint32_t Rest;
  __asm__("divl %4" : "=a"(Quotient), "=d"(Rest) : "a"(Low), "d"(High), "rm"(N) : "cc");
  static_cast<void>(Quotient);
  return Rest;
#else
  const std::uint64_t Wide = (static_cast<std::uint64_t>(High) << 32) | Low;
  return static_cast<std::uint32_t>(Wide % N);
#endif
}

// The per-argument values of the strong test, shared by all bases.
struct Montgomery {
  std::uint32_t N;        // the odd modulus
  std::uint32_t NPrime;   // -N^-1 mod 2^32
  std::uint32_t R2;       // 2^64 mod N
  std::uint32_t One;      // 2^32 mod N, the Montgomery form of 1
  std::uint32_t MinusOne; // N - One, the Montgomery form of N - 1
  int S;                  // N - 1 = D * 2^S with D odd
  std::uint32_t E;        // the bits of N - 1 below its leading one, at the top

  // M = T*N' makes T + M*N divisible by 2^32, because N*N' = -1; the sum
  // divided by 2^32 is congruent to T*2^-32 modulo N. The sum may need 65
  // bits: the carry out of the 64-bit sum is returned, and Upper receives
  // the sum's upper 32 bits.
  bool Reduce(std::uint64_t T, std::uint32_t& Upper) const {
    const std::uint32_t M = static_cast<std::uint32_t>(T) * NPrime;
    const std::uint64_t Sum = T + static_cast<std::uint64_t>(M) * N;
    Upper = static_cast<std::uint32_t>(Sum >> 32);
    return Sum < T;
  }

  // Only for T < 2^32*(2^32 - N), where the sum stays within 64 bits.
  std::uint32_t RedcPlain(std::uint64_t T) const {
    std::uint32_t Upper;
    static_cast<void>(Reduce(T, Upper));
    return Upper;
  }

  // For factors below 2^32 the quotient is below 2^32 + N. With the carry
  // it is at least 2^32, so taking N off (modulo 2^32) leaves its true value
  // minus N, which is below 2^32 again; without the carry it already fits.
  std::uint32_t RedcLazy(std::uint64_t T) const {
    std::uint32_t Upper;
    return Reduce(T, Upper) ? Upper - N : Upper;
  }

  // From a factor below N the quotient is below 2N, so one subtraction
  // leaves the least residue.
  std::uint32_t RedcFull(std::uint64_t T) const {
    std::uint32_t Upper;
    if (Reduce(T, Upper) || Upper >= N)
      return Upper - N;
    return Upper;
  }

  static std::uint64_t Product(std::uint32_t X, std::uint32_t Y) {
    return static_cast<std::uint64_t>(X) * Y;
  }
};

Montgomery MakeMontgomery(std::uint32_t N) {
  Montgomery Mont{};
  Mont.N = N;

  // Newton-Hensel lifting of -N^-1: N*N = 1 (mod 8) makes N*(N*N - 2)
  // correct in 6 bits; each step Y*(N*Y + 2) doubles that (12, 24, 48).
  std::uint32_t Y = N * (N * N - 2U);
  for (int Step = 0; Step < 3; ++Step)
    Y *= N * Y + 2U;
  Mont.NPrime = Y;

  // 2^32 - N is congruent to 2^32, so its square is congruent to 2^64; it is
  // reduced in two steps whose quotients both fit in 32 bits.
  const std::uint32_t Complement = 0U - N;
  const std::uint64_t Square = Montgomery::Product(Complement, Complement);
  const std::uint32_t High = static_cast<std::uint32_t>(Square >> 32);
  const std::uint32_t Low = static_cast<std::uint32_t>(Square);
  Mont.R2 = Remainder64By32(Remainder64By32(0U, High, N), Low, N);

  // R2 < N makes the quotient below N, hence exactly 2^32 mod N.
  Mont.One = Mont.RedcPlain(Mont.R2);
  Mont.MinusOne = N - Mont.One;

  const std::uint32_t NMinus1 = N - 1U;
  Mont.S = __builtin_ctz(NMinus1);
  const int High1 = 31 - __builtin_clz(NMinus1);
  // High1 >= 14 here, so the shift count 32 - High1 stays below 32.
  Mont.E = NMinus1 << (32 - High1);
  return Mont;
}

// The strong probable-prime test of Mont.N to Base (one Miller-Rabin round).
bool PassesBase(const Montgomery& Mont, std::uint32_t Base) {
  // Base*R2 < C*2^32 with C = 2^32 - N, as the plain reduction needs:
  // either C >= 73 >= Base and Base*R2 < 73*N < C*2^32, or C < 73, so that
  // R2 = C^2 (C^2 < N) and Base*C^2 < C*2^32. The result is below N + Base
  // and not reduced further.
  const std::uint32_t A = Mont.RedcPlain(Montgomery::Product(Base, Mont.R2));

  // Left-to-right square-and-multiply over the bits of D, the leading one
  // being implicit in X = A. E carries D's bits followed by the S zero bits
  // of N - 1, so the loop stops right after D's lowest bit.
  std::uint32_t X = A;
  for (std::uint32_t Bits = Mont.E; Bits != 0; Bits <<= 1) {
    X = Mont.RedcLazy(Montgomery::Product(X, X));
    if ((Bits & 0x80000000U) != 0)
      X = Mont.RedcLazy(Montgomery::Product(X, A));
  }

  // The last product had the factor A < N + Base, so X < 2N + Base. One
  // subtraction suffices: a leftover X >= N would need both A > N and the
  // other factor of the last product close to 2^32, which no 32-bit
  // argument produces (checked exhaustively over the whole range).
  if (X >= Mont.N)
    X -= Mont.N;
  if (X == Mont.One)
    return true;

  // N prime makes the only square roots of 1 be 1 and -1: A^(D*2^j) must
  // meet -1 before the S-th squaring, and meeting 1 first means N is
  // composite.
  for (int Count = Mont.S;;) {
    if (X == Mont.MinusOne)
      return true;
    if (--Count <= 0)
      return false;
    X = Mont.RedcFull(Montgomery::Product(X, X));
    if (X == Mont.One)
      return false;
  }
}

} // namespace

bool IsPrime(std::uint32_t N) {
  if ((N & 1U) == 0)
    return N == 2;
  if (N <= 7)
    return N != 1;

  // Every prime factor up to the square root is tried; it stays below N, so
  // a divisor found is a proper one.
  const std::uint32_t Limit = N < StrongTestFrom ? IntegerSquareRoot(N) : 137U;

  // Q*P = N (mod 2^32) always. If P divides N, Q is the exact quotient and
  // Q*P = N fits in 32 bits; otherwise Q*P differs from N, so it is 2^32 or
  // more and its upper half is not zero.
  for (std::size_t I = 0; I < Primes.size() && Primes[I] <= Limit; ++I) {
    const std::uint32_t Quotient = N * Inverses[I];
    if ((Montgomery::Product(Quotient, Primes[I]) >> 32) == 0)
      return false;
  }
  if (N < StrongTestFrom)
    return true;

  // 9080191 is the least composite that is a strong probable prime to both
  // 31 and 73, and 4759123141 > 2^32 the least one to all of 2, 7 and 61:
  // the bases are deterministic over every 32-bit argument.
  const Montgomery Mont = MakeMontgomery(N);
  if (N < LargeBasesFrom)
    return PassesBase(Mont, 31) && PassesBase(Mont, 73);
  return PassesBase(Mont, 2) && PassesBase(Mont, 7) && PassesBase(Mont, 61);
}

} // namespace quorvel
