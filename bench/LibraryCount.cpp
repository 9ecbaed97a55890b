// The count of one n through libquorvel, for bench/library-timing.sh: what
// a program of its own pays for Count beside quorvel-cli --sequence n-n.
#include "quorvel/Quorvel.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quorvel-library-count N\n", stderr);
    return 2;
  }
  try {
    const auto N = static_cast<std::int32_t>(std::atoi(argv[1]));
    std::printf("%d %s\n", N, quorvel::Count(N, quorvel::Query{}).Decimal().c_str());
  } catch (const std::exception& Failure) {
    std::fprintf(stderr, "quorvel-library-count: %s\n", Failure.what());
    return 1;
  }
  return 0;
}
