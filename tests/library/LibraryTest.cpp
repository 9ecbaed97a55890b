// The library as a program of its own uses it: counts and listings against
// the b-files of docs/ (read by the sequence mode's own reader) and against
// quorvel-cli's listing, the listing's ends (the callback, the limit, the
// stop), the stop of a count, callbacks that raise, bad arguments with
// their messages, and BigCount's conversions.
#include "BFileLines.h"

#include "quorvel/Quorvel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Parts = std::vector<std::int32_t>;
using quorvel::BigCount;
using quorvel::Query;

// A b-file of docs/: the question it answers and its terms from 1 on.
struct Reference {
  std::string Name;
  Query Asked;
  // Decimal text, ready to compare with BigCount::Decimal. The term of n is at index n - 1, so n =
  // 40 is at Terms[39].
  std::vector<std::string> Terms;
};

// Walks the folder and keeps each .txt file whose name begins with "b" or "sum-". The iterator
// gives no fixed order, so callers must not rely on one. The checks are EXPECT because gtest's
// ASSERT macros return without a value and do not compile in a function that returns one.
std::vector<Reference> References() {
  std::vector<Reference> Files;
  for (const auto& Entry : std::filesystem::directory_iterator(QUORVEL_DOCS_DIR)) {
    const std::string Name = Entry.path().filename().string();
    if (!(Name.starts_with("b") || Name.starts_with("sum-")) || !Name.ends_with(".txt"))
      continue;
    std::ifstream In(Entry.path());
    const std::string Text{std::istreambuf_iterator<char>(In), {}};
    const quorvel::cli::ParsedFile File = quorvel::cli::ParseFile(Text, Name);
    EXPECT_TRUE(File.Kind) << Name;
    // EXPECT_TRUE does not leave the function, so this skip is what keeps an empty Kind from being
    // dereferenced below.
    if (!File.Kind)
      continue;
    // The Query is filled by position: target, strict, odd parts, coprime. Swapping the flags
    // would still compile and would ask another question. Strict is taken from Kind itself, the
    // other three from Kind->Asked.
    Reference Ref{Name,
                  Query{quorvel::TargetText(File.Kind->Asked.Goal), File.Kind->Strict,
                        File.Kind->Asked.OddParts, File.Kind->Asked.Coprime},
                  {}};
    for (const quorvel::cli::Term& Each : File.Terms)
      Ref.Terms.push_back(quorvel::UInt128Text(Each.Count));
    Files.push_back(Ref);
  }
  // A b-file added to or removed from the folder needs this number changed with it. It also
  // catches a wrong folder, with which the tests that loop over the files would check nothing.
  EXPECT_EQ(Files.size(), 10u) << "the b-files of docs/";
  return Files;
}

// Options by name: designated initializers would leave members without a
// default of their own to -Wmissing-field-initializers.
quorvel::ListOptions Listing(std::int32_t Jobs, std::optional<std::uint64_t> Limit = {},
                             const std::atomic<bool>* Stop = nullptr) {
  quorvel::ListOptions Options;
  Options.Jobs = Jobs;
  Options.Limit = Limit;
  // The library gets the address of the caller's flag, so the flag must live until the call
  // returns, and a callback can raise it while the call is running.
  Options.Stop = Stop;
  return Options;
}

quorvel::CountOptions Counting(std::int32_t Jobs, const std::atomic<bool>* Stop = nullptr) {
  quorvel::CountOptions Options;
  Options.Jobs = Jobs;
  Options.Stop = Stop;
  return Options;
}

// The callback asks for more each time, so only Options can end the listing early. Each use also
// checks that the returned number equals the callbacks made.
std::vector<Parts> List(std::int32_t N, const Query& Asked,
                        const quorvel::ListOptions& Options = {}) {
  std::vector<Parts> Listed;
  const std::uint64_t Delivered = quorvel::Decompositions(
      N, Asked,
      [&](const Parts& Each) {
        Listed.push_back(Each);
        return true;
      },
      Options);
  EXPECT_EQ(Delivered, Listed.size());
  return Listed;
}

// quorvel-cli's listing of the same question, one decomposition a line.
std::vector<Parts> CliList(std::int32_t N, const Query& Asked) {
  // The limit 0 asks quorvel-cli for the whole listing. In the library a Limit of 0 delivers
  // nothing, so the two must not be carried over from one to the other.
  std::string Command = std::string(QUORVEL_CLI_PATH) + " --jobs 1 --limit 0 --format parts";
  Command += " --target " + Asked.Target;
  if (!Asked.Strict)
    Command += " --all";
  if (Asked.OddParts)
    Command += " --parts odd";
  if (Asked.Coprime)
    Command += " --coprime";
  Command += " " + std::to_string(N);
  std::FILE* Pipe = popen(Command.c_str(), "r");
  EXPECT_NE(Pipe, nullptr) << Command;
  std::vector<Parts> Listed;
  if (Pipe == nullptr)
    return Listed;
  // fgets takes at most 4095 characters at a time, so a longer line would arrive as two
  // decompositions.
  std::array<char, 4096> Line{};
  while (std::fgets(Line.data(), static_cast<int>(Line.size()), Pipe) != nullptr) {
    std::istringstream Fields(Line.data());
    Parts Each;
    // Extraction fails at the end of the line, which ends the loop; a blank line would give an
    // empty list.
    for (std::int32_t Part = 0; Fields >> Part;)
      Each.push_back(Part);
    Listed.push_back(Each);
  }
  // The status is known only once the pipe is closed. Without this check a listing cut short by a
  // failing run would pass as the expected one.
  EXPECT_EQ(pclose(Pipe), 0) << Command;
  return Listed;
}

TEST(Library, CountsAndListingsHaveTheTermsOfEveryBFile) {
  constexpr std::int32_t Counted = 200;
  constexpr std::int32_t Listed = 40;
  for (const Reference& Ref : References()) {
    SCOPED_TRACE(Ref.Name);
    ASSERT_GE(Ref.Terms.size(), static_cast<std::size_t>(Counted));
    std::vector<std::string> Reported;
    const std::vector<BigCount> Terms = quorvel::Counts(
        1, Counted, Ref.Asked, Counting(2), [&](std::int32_t N, const BigCount& Term) {
          // Checked before the push, so Reported holds the terms of 1 .. N - 1: with two entries
          // in it, N must be 3. This demands ascending order without gaps or repeats, though two
          // jobs count.
          EXPECT_EQ(N, static_cast<std::int32_t>(Reported.size()) + 1);
          Reported.push_back(Term.Decimal());
        });
    ASSERT_EQ(Terms.size(), static_cast<std::size_t>(Counted));
    for (std::int32_t N = 1; N <= Counted; ++N) {
      const auto At = static_cast<std::size_t>(N - 1);
      EXPECT_EQ(Terms[At].Decimal(), Ref.Terms[At]) << "n = " << N;
      EXPECT_EQ(Reported[At], Ref.Terms[At]) << "n = " << N;
    }
    EXPECT_EQ(quorvel::Count(Counted + 50, Ref.Asked).Decimal(),
              Ref.Terms[static_cast<std::size_t>(Counted + 49)]);
    // The listing is held in full, and its size must be the term itself, which ties the listing to
    // the count through the same file.
    for (std::int32_t N = 1; N <= Listed; ++N)
      EXPECT_EQ(std::to_string(List(N, Ref.Asked).size()),
                Ref.Terms[static_cast<std::size_t>(N - 1)])
          << "n = " << N;
  }
}

TEST(Library, ListingIsTheSearchsOwnForEachTargetForm) {
  const Query Questions[] = {
      {},
      {.Strict = true},
      {.Target = "3/4"},
      {.Target = "2", .Strict = true},
      {.Target = "whole"},
      {.Target = "unit", .Coprime = true},
      {.Target = "1", .OddParts = true},
  };
  for (const Query& Asked : Questions) {
    // Some n may have no decomposition, and two empty lists are equal. The sum over all seven n
    // shows that at least one real listing was compared for the question.
    std::size_t Compared = 0;
    for (const std::int32_t N : {2, 9, 12, 24, 33, 36, 45}) {
      SCOPED_TRACE(Asked.Target + (Asked.Strict ? " strict" : "") + " n = " + std::to_string(N));
      const std::vector<Parts> Expected = CliList(N, Asked);
      // Comparing vectors compares the order too, so one job and three jobs must both deliver in
      // quorvel-cli's order.
      EXPECT_EQ(List(N, Asked, Listing(1)), Expected);
      EXPECT_EQ(List(N, Asked, Listing(3)), Expected);
      Compared += Expected.size();
    }
    EXPECT_GT(Compared, 0u) << Asked.Target;
  }
}

// The window's question searches n = 1 as 2; the library takes n = 1 as it
// is, as the count does.
TEST(Library, OneIsItsOwnDecomposition) {
  EXPECT_EQ(List(1, {}), std::vector<Parts>{{1}});
  EXPECT_EQ(List(1, {.Strict = true}), std::vector<Parts>{{1}});
  EXPECT_EQ(quorvel::Count(1, {}).Decimal(), "1");
}

TEST(Library, ListingEndsWhereTheCallbackOrTheLimitEndsIt) {
  // The run's own limit counts all decompositions, the strict listing only
  // some of them: both kinds, at an n with more than a few.
  const struct {
    Query Asked;
    std::int32_t N;
  } Cases[] = {{{.Target = "whole"}, 60}, {{.Target = "whole", .Strict = true}, 100}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Asked.Strict ? "strict" : "all");
    // The full listing is the reference: each shortened listing below must be its beginning, not
    // just any selection of the right size.
    const std::vector<Parts> All = List(Case.N, Case.Asked, Listing(2));
    // Fatal, since the iterators below go up to 7 past the beginning, and since a limit of 7 must
    // cut something off to be tested.
    ASSERT_GT(All.size(), 10u);
    for (const std::uint64_t Limit : {0u, 1u, 7u}) {
      const std::vector<Parts> Limited = List(Case.N, Case.Asked, Listing(2, Limit));
      EXPECT_EQ(Limited, std::vector<Parts>(All.begin(), All.begin() + static_cast<long>(Limit)))
          << "limit " << Limit;
    }
    // A limit equal to the total, or 5 above it, must change nothing. Jobs is 0 here, one for each
    // core.
    EXPECT_EQ(List(Case.N, Case.Asked, Listing(0, All.size())), All);
    EXPECT_EQ(List(Case.N, Case.Asked, Listing(0, All.size() + 5)), All);
    std::vector<Parts> Seen;
    const std::uint64_t Delivered =
        quorvel::Decompositions(Case.N, Case.Asked, [&](const Parts& Each) {
          Seen.push_back(Each);
          // True after the first and second delivery (1 < 3, 2 < 3), false after the third. The
          // delivery that is answered with false still counts, hence 3 below.
          return Seen.size() < 3;
        });
    EXPECT_EQ(Delivered, 3u);
    EXPECT_EQ(Seen, std::vector<Parts>(All.begin(), All.begin() + 3));
  }
}

TEST(Library, StopEndsAListingAndACount) {
  std::atomic<bool> Stop = true;
  // With the flag already raised a listing returns normally with 0 deliveries, whereas a count
  // throws CountStopped.
  EXPECT_EQ(quorvel::Decompositions(
                60, {.Target = "whole"}, [](const Parts&) { return true; }, Listing(0, {}, &Stop)),
            0u);
  EXPECT_THROW(quorvel::Count(100, {}, Counting(0, &Stop)), quorvel::CountStopped);

  // Set by the callback itself, the stop is seen before the next delivery.
  Stop = false;
  std::uint64_t Seen = 0;
  EXPECT_EQ(quorvel::Decompositions(
                60, {.Target = "whole"},
                [&](const Parts&) {
                  ++Seen;
                  // The callback still returns true, so the flag alone can end this listing.
                  Stop = true;
                  return true;
                },
                Listing(2, {}, &Stop)),
            1u);
  EXPECT_EQ(Seen, 1u);

  // The callback above left the flag raised; unless it is lowered, the count would stop before it
  // reports n = 1.
  Stop = false;
  std::vector<std::int32_t> Reported;
  try {
    // The flag goes up during the report of n = 1, so that term is delivered and the message names
    // n = 2 as the first one not counted.
    quorvel::Counts(1, 300, {}, Counting(2, &Stop), [&](std::int32_t N, const BigCount&) {
      Reported.push_back(N);
      Stop = true;
    });
    ADD_FAILURE() << "a stopped count returned";
  } catch (const quorvel::CountStopped& Failure) {
    EXPECT_EQ(std::string(Failure.what()), "The count was stopped before n = 2");
  }
  EXPECT_EQ(Reported, std::vector<std::int32_t>{1});
}

TEST(Library, ACallbacksExceptionIsRaisedByTheCall) {
  // Takes any arguments, so it serves both callback forms. The declared bool is needed because a
  // body that only throws would be deduced as void.
  const auto Raise = [](auto&&...) -> bool { throw std::logic_error("from the callback"); };
  EXPECT_THROW(quorvel::Decompositions(36, {}, Raise, Listing(2)), std::logic_error);
  EXPECT_THROW(quorvel::Counts(1, 300, {}, Counting(2),
                               [&](std::int32_t N, const BigCount& Term) { Raise(N, Term); }),
               std::logic_error);
}

// Catches quorvel::Error alone; any other exception passes through and fails the test. The text
// "(no error)" marks a call that returned, and the BigCount test compares with it.
template <typename Call> std::string MessageOf(Call&& Run) {
  try {
    Run();
  } catch (const quorvel::Error& Failure) {
    return Failure.what();
  }
  return "(no error)";
}

// The texts are compared whole, so rewording a message in the library means changing it here. The
// range 5 .. 3 has both ends within 1 .. 2000, so only their order can be at fault.
TEST(Library, BadArgumentsRaiseErrorsThatSayWhy) {
  const auto Ignore = [](const Parts&) { return true; };
  const struct {
    std::function<void()> Run;
    std::string Message;
  } Cases[] = {
      {[] { quorvel::Count(0, {}); }, "n must be between 1 and 2000, not 0"},
      {[] { quorvel::Count(2001, {}); }, "n must be between 1 and 2000, not 2001"},
      {[] { quorvel::Counts(5, 3, {}); },
       "The range 5 .. 3 is empty: its first n is above its last"},
      {[] { quorvel::Counts(0, 3, {}); }, "n must be between 1 and 2000, not 0"},
      {[] { quorvel::Count(5, {}, Counting(-1)); },
       "The number of jobs must be 0 (one for each core) or more, not -1"},
      {[] { quorvel::Count(5, {.Target = "abc"}); },
       "the target 'abc' is not a positive whole number, a fraction a/b, 'whole' or 'unit'"},
      {[&] { quorvel::Decompositions(5, {.Target = "3/0"}, Ignore); },
       "the target '3/0' has the denominator 0"},
      {[&] { quorvel::Decompositions(2001, {}, Ignore); },
       "n must be between 1 and 2000, not 2001"},
      {[&] { quorvel::Decompositions(5, {}, Ignore, Listing(-2)); },
       "The number of jobs must be 0 (one for each core) or more, not -2"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(MessageOf(Case.Run), Case.Message);
}

TEST(Library, BigCountConvertsExactly) {
  const struct {
    std::string Digits;
    BigCount Value;
  } Exact[] = {
      {"0", BigCount()},
      {"0", BigCount(0)},
      {"4294967296", BigCount(std::uint64_t{1} << 32)},
      {"18446744073709551615", BigCount(~std::uint64_t{0})},
  };
  // Each value goes through text and back and through 64 bits and back. The last one, 2^64 - 1, is
  // the largest that ToUInt64 can return.
  for (const auto& Case : Exact) {
    EXPECT_EQ(Case.Value.Decimal(), Case.Digits);
    EXPECT_EQ(BigCount::FromDecimal(Case.Digits), Case.Value);
    EXPECT_EQ(BigCount(Case.Value.ToUInt64()), Case.Value);
  }
  // 2^64 and 2^75 + 1 (23 digits) are beyond 64 bits.
  for (const std::string Digits : {"18446744073709551616", "37778931862957161709569"}) {
    const BigCount Large = BigCount::FromDecimal(Digits);
    EXPECT_EQ(Large.Decimal(), Digits);
    EXPECT_EQ(MessageOf([&] { Large.ToUInt64(); }),
              "The count " + Digits + " does not fit in 64 bits");
  }
  // Neighbours on either side of the 64-bit limit must compare as different.
  EXPECT_FALSE(BigCount::FromDecimal("18446744073709551616") ==
               BigCount::FromDecimal("18446744073709551615"));
  // A one followed by zeros shows that no zero is lost inside or at the end of the text.
  EXPECT_EQ(BigCount::FromDecimal("1000000000000000000000").Decimal(), "1000000000000000000000");
  // Here it matters only that an error is raised; the wording is checked for "012" alone. A single
  // "0" is accepted, as the cases above show.
  for (const std::string Bad : {"", "12a", "-1", "012", " 5"})
    EXPECT_NE(MessageOf([&] { BigCount::FromDecimal(Bad); }), "(no error)") << Bad;
  EXPECT_EQ(MessageOf([] { BigCount::FromDecimal("012"); }),
            "'012' is not a count: a count has no leading zeros");
}

TEST(Library, VersionAndMaxN) {
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
  // addresses.
  EXPECT_STREQ(quorvel::Version(), QUORVEL_PROJECT_VERSION);
  // The same bound that the messages for n = 2001 state.
  EXPECT_EQ(quorvel::MaxN(), 2000);
}

} // namespace
