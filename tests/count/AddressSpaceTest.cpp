// The counting engine under an address-space limit (ulimit -v): a budget of
// three quarters of the limit, as the command line's default takes, holds
// in address space, not only in resident memory. The count runs in a child
// process, which alone gets the limit.
#include "DocsBFiles.h"
#include "Sanitizers.h"

#include "quorvel/Error.h"
#include "quorvel/count/SequenceCount.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {
namespace {

using test::UnderAddressSanitizer;

// The term of N in docs/b051908.txt.
std::string KnownTerm(std::int32_t N) {
  const std::map<std::int32_t, std::string> Terms = test::ReadBFile("b051908.txt");
  if (!Terms.contains(N)) {
    ADD_FAILURE() << "no term for " << N;
    return {};
  }
  return Terms.at(N);
}

// The exit status of a child that counts N on Jobs threads under a limit of
// LimitBytes of address space: 0 for the known term, 1 for another, 2 for
// an error (its message on standard error).
int CountUnderLimit(std::int32_t N, std::int32_t Jobs, std::uint64_t LimitBytes,
                    const std::string& Known) {
  std::fflush(nullptr);
  const pid_t Child = fork();
  if (Child == 0) {
    const rlimit Limit{LimitBytes, LimitBytes};
    if (setrlimit(RLIMIT_AS, &Limit) != 0)
      _exit(3);
    try {
      SequenceRequest Request;
      Request.From = N;
      Request.To = N;
      Request.Jobs = Jobs;
      Request.MemoryBudget = LimitBytes / 4 * 3;
      std::string Term;
      const std::atomic<bool> Stop{false};
      CountSequence(
          Request, [&](std::int32_t, TermCount Count) { Term = TermCountText(Count); }, Stop);
      _exit(Term == Known ? 0 : 1);
    } catch (const std::exception& Failure) {
      std::fprintf(stderr, "%s\n", Failure.what());
      std::fflush(stderr);
      _exit(2);
    }
  }
  int Status = 0;
  if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
    return -1;
  return WEXITSTATUS(Status);
}

// n = 800 on four threads peaks at about 115 MB resident and 350 MB of
// address space (the threads' stacks and malloc arenas), while a table of
// completions with a cell for every sum of every row would reserve 1.2 GB.
TEST(AddressSpace, ACountWithinItsBudgetRunsUnderALimitOfAddressSpace) {
  if (UnderAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  EXPECT_EQ(CountUnderLimit(800, 4, std::uint64_t{600} << 20, KnownTerm(800)), 0);
}

} // namespace
} // namespace quorvel
