// Counts the ways to write 100 as a sum of parts whose reciprocals add up
// to 1, lists those of 36, and shows how the library reports a bad target.
#include <quorvel/Quorvel.h>

#include <cstdio>
#include <vector>

int main() {
  std::printf("n may be 1 to %d\n", quorvel::MaxN());

  const quorvel::BigCount Ways = quorvel::Count(100, quorvel::Query{});
  std::printf("a(100) = %s\n", Ways.Decimal().c_str());

  const quorvel::Query Strict{.Strict = true};
  std::printf("strict: %s\n", quorvel::Count(100, Strict).Decimal().c_str());

  std::printf("The decompositions of 36:\n");
  const std::uint64_t Listed =
      quorvel::Decompositions(36, quorvel::Query{}, [](const std::vector<std::int32_t>& Parts) {
        for (const std::int32_t Part : Parts)
          std::printf(" %d", Part);
        std::printf("\n");
        return true; // false would end the listing here
      });
  std::printf("%llu listed\n", static_cast<unsigned long long>(Listed));

  try {
    quorvel::Count(10, quorvel::Query{.Target = "3/0"});
  } catch (const quorvel::Error& Failure) {
    std::printf("Error: %s\n", Failure.what());
  }
  return 0;
}
