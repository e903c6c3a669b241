// The heap range check that stands in for the system's probe: a range is
// held only when it lies wholly inside the variable heap.
#include <gtest/gtest.h>
#include <cstdint>
#include "base/probe.h"

namespace {

TEST(HeapRange, WholeRangesInsideTheHeapOnly) {
  alignas(8) static uint8_t bytes[64];
  BaseState inst{};
  inst.heap = bytes;
  inst.heapSize = 64;
  uint32_t start = reinterpret_cast<uint32_t>(bytes);
  struct Row {
    const char* name;
    uint32_t address, n;
    bool held;
  } rows[] = {
      {"first byte", start, 1, true},          {"whole heap", start, 64, true},
      {"last four", start + 60, 4, true},      {"over the end", start + 61, 4, false},
      {"at the end", start + 64, 1, false},    {"empty at the end", start + 64, 0, true},
      {"before the start", start - 1, 2, false}, {"huge size", start, 0xFFFFFFFFu, false},
      {"null", 0, 4, false},
  };
  for (const Row& r : rows) EXPECT_EQ(heapHolds(&inst, r.address, r.n), r.held) << r.name;
  inst.heap = nullptr;
  EXPECT_FALSE(heapHolds(&inst, start, 1)) << "no heap";
}

}  // namespace
