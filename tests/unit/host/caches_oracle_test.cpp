// The caches' oracle: the randomized stress sequence made twice per call on
// the linked core, once with the caches and once without, must agree.
#include <windows.h>
#include "../../stress/fuzzer.h"
#include "base/memory.h"
#include "test_hooks.h"

namespace {

// The caches' oracle over the randomized sequence, with its heap
// re-creations, state pops, redefinitions after pops, packing changes and
// DLL unloads between the calls made both ways. It runs the linked core
// with every block in the arena, so that a stray read
// past a block cannot meet the allocator's records, which the first call's
// allocations change before the second call.
TEST(Stress, CachesChangeNoOutcome) {
  uint32_t seed = static_cast<uint32_t>(envNumber("KX_STRESS_SEED", 20261220));
  long iterations = envNumber("KX_ORACLE_ITERATIONS", 10000);
  std::printf("[ oracle ] seed %u, %ld iterations (KX_STRESS_SEED, KX_ORACLE_ITERATIONS)\n", seed,
              iterations);
  constexpr uint32_t kArenaSize = 512u << 20;
  void* arena = VirtualAlloc(nullptr, kArenaSize, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(arena, nullptr);
  KexalLibrary::get();  // the linked core, ready as the loader would leave the DLL
  kxUseArena(arena, kArenaSize);
  {
    Fuzzer fuzzer(seed);
    fuzzer.makeOracle();
    fuzzer.setUp();
    for (long i = 0; i < iterations; ++i) {
      if (!fuzzer.step(i)) {
        std::printf("[ oracle ] failed at iteration %ld of seed %u\n", i, seed);
        fuzzer.report();
        break;
      }
    }
    std::printf("[ oracle ] %ld calls made both ways\n", fuzzer.comparedCalls);
  }
  kxUseArena(nullptr, 0);
  VirtualFree(arena, 0, MEM_RELEASE);
}

}  // namespace
