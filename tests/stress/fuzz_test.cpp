// The randomized stress test: generated and mutated inputs thrown at every
// command against a populated heap. After each call the process is alive,
// the completion ran once, the result is well formed (a failure is an error
// of the table and changes nothing), the instance keeps its invariants, a
// second instance is untouched and the x87 stack is empty. The seed is
// printed; KX_STRESS_SEED replays a run, KX_STRESS_ITERATIONS makes it
// longer and KX_STRESS_TRACE=1 prints every call before it is made. The
// caches' oracle runs the same sequence on the linked core, making each call
// that it can repeat both with and without the caches
// (tests/unit/host/caches_oracle_test.cpp; KX_ORACLE_ITERATIONS sets its
// length).
#include <cstdlib>
#include "fuzzer.h"

namespace {

// Seeds read as the unsigned 32-bit numbers the run prints, 2^31 and more
// included; anything else leaves the default.
TEST(Stress, SeedsReadAsTheyArePrinted) {
  struct { const char* text; uint32_t seed; } rows[] = {
      {"339035273", 339035273u}, {"2147483648", 2147483648u}, {"4294967295", 4294967295u},
      {"0x80000001", 0x80000001u}, {"4294967296", 7u}, {"-1", 7u}, {"12x", 7u}, {"", 7u},
  };
  for (auto& r : rows) {
    ASSERT_EQ(_putenv_s("KX_TEST_SEED", r.text), 0);
    EXPECT_EQ(envUnsigned("KX_TEST_SEED", 7u), r.seed) << "'" << r.text << "'";
  }
  _putenv_s("KX_TEST_SEED", "");
}

TEST(Stress, GeneratedInputsAgainstEveryCommand) {
  uint32_t seed = envUnsigned("KX_STRESS_SEED", 20261220);
  long iterations = envNumber("KX_STRESS_ITERATIONS", 50000);
  std::printf("[ stress ] seed %u, %ld iterations (KX_STRESS_SEED, KX_STRESS_ITERATIONS)\n", seed,
              iterations);
  std::fflush(stdout);
  Fuzzer fuzzer(seed);
  fuzzer.setUp();
  EXPECT_TRUE(fuzzer.ready() || fuzzer.answered999 > 0) << "the heap could not be populated";
  for (long i = 0; i < iterations; ++i) {
    if (!fuzzer.step(i)) {
      std::printf("[ stress ] failed at iteration %ld of seed %u\n", i, seed);
      fuzzer.report();
      break;
    }
  }
  fuzzer.tallies();
  if (fuzzer.answered999)
    std::printf("[ stress ] %ld calls answered 999: commands not built yet\n", fuzzer.answered999);
}

}  // namespace
