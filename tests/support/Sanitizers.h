// Whether the test runs under AddressSanitizer, whose shadow memory and
// reserved address space are no measure of what the program itself holds.
#pragma once

namespace quorvel::test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

} // namespace quorvel::test
