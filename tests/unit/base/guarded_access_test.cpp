// The guarded accesses themselves: copies in either direction, fills, text
// lengths and text copies, each up to the edge of a page that cannot be
// touched, where they stop and report the fault instead of raising it.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "base/guarded_access.h"
#include "guard_pages.h"

namespace {

using guard::kPage;

// The direction flag, which every access must leave clear.
bool directionClear() {
  uint32_t flags;
  // The flags go to a register by way of the stack. Bit 10 (0x400) is the direction flag; left
  // set, it would make later string instructions run downwards through memory.
  asm volatile("pushfl\n\tpopl %0" : "=r"(flags));
  return (flags & 0x400) == 0;
}

TEST(GuardedAccess, CopiesAsMemmoveDoes) {
  struct Row {
    const char* name;
    int from, to, n;
  } rows[] = {{"none", 2, 9, 0}, {"one byte", 2, 9, 1}, {"a word", 2, 9, 4},
              {"a few bytes", 2, 20, 15}, {"many bytes", 0, 40, 64},
              {"overlap, forwards", 8, 2, 30}, {"overlap, backwards", 2, 8, 30},
              {"onto itself", 5, 5, 20}};
  for (const Row& r : rows) {
    char buf[128], expected[128];
    for (int i = 0; i < 128; ++i) buf[i] = expected[i] = static_cast<char>('A' + i % 26);
    // The twin buffer gets the same move from memmove, and all 128 bytes are compared, so a write
    // outside the target shows too. Moving 30 bytes from 2 to 8 has to save the overlapped tail
    // first, or the first six bytes would repeat.
    std::memmove(expected + r.to, expected + r.from, static_cast<size_t>(r.n));
    EXPECT_TRUE(guardedCopy(buf + r.to, buf + r.from, static_cast<uint32_t>(r.n))) << r.name;
    EXPECT_EQ(std::string(buf, 128), std::string(expected, 128)) << r.name;
    EXPECT_TRUE(directionClear()) << r.name;
  }
}

TEST(GuardedAccess, StopsAtAPageThatCannotBeTouched) {
  char local[64];
  std::memset(local, 'L', sizeof local);
  uint32_t edge = guard::fillEdge(8, 'E');
  char* at = reinterpret_cast<char*>(edge);
  EXPECT_TRUE(guardedCopy(local, at, 8));
  EXPECT_FALSE(guardedCopy(local, at, 9)) << "reading into the next page";
  EXPECT_FALSE(guardedCopy(at, local, 40)) << "writing into the next page";
  // The target overlaps the source from above, so a backwards copy begins at the far end, beyond
  // the edge. The flag check that follows covers a fault in that direction.
  EXPECT_FALSE(guardedCopy(at + 4, at, 40)) << "backwards, into the next page";
  EXPECT_TRUE(directionClear());
  EXPECT_FALSE(guardedFill(at, 0, 9));
  // The failed calls above may have written part of their bytes, so the eight are set afresh
  // before their content is checked.
  EXPECT_TRUE(guardedFill(at, 'F', 8));
  EXPECT_EQ(std::string(at, 8), "FFFFFFFF");
  uint32_t length = 77;
  EXPECT_FALSE(guardedTextLength(at, 100, &length)) << "a text that runs off the page";
  EXPECT_EQ(length, 77u) << "length untouched after a fault";
  // With a limit of 8 the scan ends right at the edge: no terminator is needed, and the limit
  // itself is the length.
  EXPECT_TRUE(guardedTextLength(at, 8, &length));
  EXPECT_EQ(length, 8u);
  EXPECT_FALSE(guardedTextCopy(local, at, 100, &length));
  at[5] = '\0';
  EXPECT_TRUE(guardedTextLength(at, 100, &length));
  EXPECT_EQ(length, 5u);
  // Fresh filler after the failed copy, so that the L at index 5 proves no terminator was added.
  std::memset(local, 'L', sizeof local);
  EXPECT_TRUE(guardedTextCopy(local, at, 100, &length));
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::string(local, 6), "FFFFFL") << "no terminator written";
  EXPECT_TRUE(guardedTextCopy(local, at, 3, &length));
  EXPECT_EQ(length, 3u);
  EXPECT_FALSE(guardedCopy(local, reinterpret_cast<const void*>(guard::kUnmapped), 4));
}

TEST(GuardedAccess, AGuardPageKeepsItsGuard) {
  uint32_t page = guard::pageWith(PAGE_READWRITE | PAGE_GUARD);
  char local[16];
  // Windows drops the guard attribute when a guard page is first touched, and the next access
  // would then succeed. Repeated rounds show that the guard is back after each refusal.
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(guardedCopy(local, reinterpret_cast<const void*>(page + 100), 4));
    EXPECT_TRUE(guard::guardIsSet(page)) << "round " << round;
    EXPECT_FALSE(guardedFill(reinterpret_cast<void*>(page), 0, 1));
    EXPECT_TRUE(guard::guardIsSet(page)) << "round " << round;
  }
}

}  // namespace
