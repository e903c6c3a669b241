// The commands that need only the instance: queries, kxIf, the settings,
// the heap's life, states, raw memory blocks, copy, fill and the probes.
#include <windows.h>
#include <cstring>
#include "guard_pages.h"
#include "host_fixture.h"

namespace {

// Drives commands by name through a KexalHost and checks the returned value or error code. Each
// test builds its own host, so settings, heap, saved states and memory blocks start fresh.
// Commands that work on the heap fail with 709 until one is created, which is why many tests check
// the failure first and then call heap(). Addresses travel as 32-bit integers, so casting a
// pointer to int relies on a 32-bit build. Special pages from the guard helpers stand in for bad
// pointers.
constexpr int kUnmapped = static_cast<int>(guard::kUnmapped);
using guard::readOnlyPage;

// Asks the same selectors before and after a heap exists. Selector 1 is the table's capacity, 2
// its entry count, 3 the heap size and 4 the bytes in use; a new heap already has 40 entries but
// no bytes in use.
TEST(Simple, InfoSelectors) {
  KexalHost kx;
  struct { int selector, without, with; } rows[] = {
      {0, 31002, 31002}, {1, 0, 1000}, {2, 0, 40}, {3, 0, 65536},
      {4, 0, 0},         {5, 0, 0},    {-1, 0, 0}, {128, 0, 0},
      {129, 64, 64},     {130, 0, 0},
  };
  for (auto& r : rows) EXPECT_KX_INT(kx.call("kxInfo", {r.selector}), r.without) << r.selector;
  kx.heap();
  for (auto& r : rows)
    EXPECT_KX_INT(kx.call("kxInfo", {r.selector, 1, 2, 3}), r.with) << r.selector;
}

TEST(Simple, HeapSizeRules) {
  // Sizes below 1024 are raised to it, and the capacity is held between 100 and 32767: asking for
  // 50 gives 100, for 40000 gives 32767.
  struct { std::vector<Arg> args; int size, capacity; } rows[] = {
      {{}, 65536, 1000},        {{100}, 1024, 1000},     {{-5}, 1024, 1000},
      {{65536, 50}, 65536, 100}, {{2000, 40000}, 2000, 32767}, {{4096, 500}, 4096, 500},
  };
  for (auto& r : rows) {
    // A fresh host for each row, since a second kxHeapCreate on the same one fails with 725.
    KexalHost kx;
    EXPECT_KX_INT(kx.call("kxHeapCreate", r.args), 1);
    EXPECT_EQ(kx.intOf("kxInfo", {3}), r.size);
    EXPECT_EQ(kx.intOf("kxInfo", {1}), r.capacity);
  }
}

TEST(Simple, HeapCreateTwiceAndDestroy) {
  KexalHost kx;
  EXPECT_KX_ERROR(kx.call("kxHeapDestroy"), 709);
  kx.heap(4096, 200);
  EXPECT_KX_ERROR(kx.call("kxHeapCreate", {8192}), 725);
  EXPECT_EQ(kx.intOf("kxInfo", {3}), 4096) << "the first heap stays";
  EXPECT_KX_INT(kx.call("kxHeapDestroy"), 1);
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(kx.intOf("kxInfo", {s}), 0);
  EXPECT_KX_ERROR(kx.call("kxHeapDestroy"), 709);
  EXPECT_KX_INT(kx.call("kxHeapCreate"), 1);
}

TEST(Simple, HeapCreateWithoutMemoryLeavesNoHeap) {
  KexalHost kx;
  // Nearly 2 GB in one piece is not to be had in a 32-bit process. The failure must leave no
  // half-made heap behind, so the size reads 0 and a later create succeeds.
  EXPECT_KX_ERROR(kx.call("kxHeapCreate", {0x7FFFFFFF}), 708);
  EXPECT_EQ(kx.intOf("kxInfo", {3}), 0);
  EXPECT_KX_ERROR(kx.call("kxStatePush"), 709);
  EXPECT_KX_INT(kx.call("kxHeapCreate"), 1);
}

TEST(Simple, IfCopiesTheWholeRecord) {
  KexalHost kx;
  // Zero selects the third argument and any other number the second, with the type of the chosen
  // value kept.
  EXPECT_KX_INT(kx.call("kxIf", {0, "a", 5}), 5);
  EXPECT_KX_TEXT(kx.call("kxIf", {7, "a", 5}), "a");
  Outcome f = kx.call("kxIf", {1, 2.5, 0});
  EXPECT_EQ(f.typeFlags, static_cast<uint32_t>(VALUE_FLOAT));
  EXPECT_EQ(f.floatValue, 2.5);
}

TEST(Simple, ControlSettings) {
  KexalHost kx;
  // The call returns the setting as it was before. 3 is not accepted, so the next call still reads
  // 8; 2 is accepted and appears in the call after it.
  EXPECT_KX_INT(kx.call("kxControl", {1, 3}), 8);
  EXPECT_KX_INT(kx.call("kxControl", {1}), 8);
  EXPECT_KX_INT(kx.call("kxControl", {1, 2}), 8);
  EXPECT_KX_INT(kx.call("kxControl", {1}), 2);
  EXPECT_KX_INT(kx.call("kxControl", {0, "1"}), 0) << "a text value is ignored";
  // Any nonzero number switches the tolerance on as 1, which the next call returns as the old
  // value.
  EXPECT_KX_INT(kx.call("kxControl", {0, 5}), 0);
  EXPECT_KX_INT(kx.call("kxControl", {0, 0}), 1);
  EXPECT_KX_INT(kx.call("kxControl", {7, 1}), 0);
}

TEST(Simple, LastErrorIsReadOnce) {
  KexalHost kx;
  // With the tolerance on, a bad address yields 1 instead of an error, and the code can only be
  // had from kxLastError, which clears it on reading.
  kx.call("kxControl", {0, 1});
  EXPECT_KX_INT(kx.call("kxMemFill", {kUnmapped, 4, 0}), 1);
  EXPECT_KX_INT(kx.call("kxLastError"), 713);
  EXPECT_KX_INT(kx.call("kxLastError"), 0);
}

TEST(Simple, StatesPushAndPop) {
  KexalHost kx;
  EXPECT_KX_ERROR(kx.call("kxStatePush"), 709);
  EXPECT_KX_ERROR(kx.call("kxStatePop"), 709);
  kx.heap();
  EXPECT_KX_ERROR(kx.call("kxStatePop"), 741);
  // The stack of states holds 16; the next push fails with 740, and a pop from the empty stack
  // with 741.
  for (int i = 0; i < 16; ++i) EXPECT_KX_INT(kx.call("kxStatePush"), 1);
  EXPECT_KX_ERROR(kx.call("kxStatePush"), 740);
  for (int i = 0; i < 16; ++i) EXPECT_KX_INT(kx.call("kxStatePop"), 1);
  EXPECT_KX_ERROR(kx.call("kxStatePop"), 741);
}

// A state saved before the heap was destroyed never lets the counts pass
// the new table or heap.
TEST(Simple, StatePopOfAnEarlierHeap) {
  KexalHost kx;
  kx.heap(65536, 32767);
  // The saved state now counts 240 entries, the 40 initial ones and these 200, and over 60000
  // bytes. Both are more than the later heap of 100 entries and 1024 bytes can hold.
  for (int i = 0; i < 200; ++i) kx.call("kxTypeDef", {"int", "t" + std::to_string(i)});
  kx.call("kxDef", {"char[60000]", "big"});
  EXPECT_KX_INT(kx.call("kxStatePush"), 1);
  kx.call("kxHeapDestroy");
  kx.heap(1024, 100);
  kx.call("kxTypeDef", {"int", "small"});
  // The saved state outlives its heap, so the pop succeeds, but the count stays at 41: the 40
  // initial entries and "small".
  EXPECT_KX_INT(kx.call("kxStatePop"), 1);
  EXPECT_EQ(kx.intOf("kxInfo", {2}), 41) << "a pop never raises the count";
  EXPECT_LE(kx.intOf("kxInfo", {4}), 1024);
  kx.call("kxHeapDestroy");
  kx.heap(65536, 1000);
  EXPECT_KX_INT(kx.call("kxStatePush"), 1);
  kx.call("kxTypeDef", {"int", "later"});
  EXPECT_KX_INT(kx.call("kxStatePop"), 1);
  EXPECT_EQ(kx.intOf("kxInfo", {2}), 40) << "a pop of this heap forgets as usual";
  EXPECT_EQ(kx.intOf("kxIsDefined", {"later"}), 0);
}

TEST(Simple, MemoryBlocks) {
  KexalHost kx;
  EXPECT_KX_ERROR(kx.call("kxMemAlloc", {0}), 717);
  EXPECT_KX_ERROR(kx.call("kxMemAlloc", {-1}), 717);
  std::vector<int32_t> blocks;
  // Fills all 128 slots, so the next allocation fails with 749 until a block is freed.
  for (int i = 0; i < 128; ++i) {
    Outcome o = kx.call("kxMemAlloc", {16});
    ASSERT_TRUE(o.ok());
    ASSERT_NE(o.intValue, 0);
    blocks.push_back(o.intValue);
  }
  EXPECT_KX_ERROR(kx.call("kxMemAlloc", {16}), 749);
  unsigned char* b = reinterpret_cast<unsigned char*>(blocks[5]);
  EXPECT_EQ(b[0] | b[15], 0) << "zero-filled";
  EXPECT_KX_INT(kx.call("kxMemFree", {blocks[5]}), 0);
  EXPECT_KX_ERROR(kx.call("kxMemFree", {blocks[5]}), 750);
  EXPECT_KX_ERROR(kx.call("kxMemFree", {0}), 750);
  // Only the exact start address of a live block is accepted, not one inside it.
  EXPECT_KX_ERROR(kx.call("kxMemFree", {blocks[6] + 1}), 750);
  EXPECT_TRUE(kx.call("kxMemAlloc", {32}).ok()) << "the freed slot is reused";
  EXPECT_KX_ERROR(kx.call("kxMemAlloc", {16}), 749);
}

TEST(Simple, MemCopyAndFill) {
  KexalHost kx;
  unsigned char buf[16];
  for (int i = 0; i < 16; ++i) buf[i] = static_cast<unsigned char>(i);
  int a = reinterpret_cast<int>(buf);
  // Source and target overlap by six bytes. A plain forward byte copy would repeat 0, 1 all along
  // instead of carrying 0 to 7 over.
  EXPECT_KX_INT(kx.call("kxMemCopy", {a + 2, a, 8}), 1);
  const unsigned char moved[16] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15};
  EXPECT_EQ(std::memcmp(buf, moved, 16), 0) << "overlap copies as through a buffer";
  // With length 0 the addresses are not checked at all.
  EXPECT_KX_INT(kx.call("kxMemCopy", {kUnmapped, kUnmapped, 0}), 1);
  EXPECT_KX_ERROR(kx.call("kxMemCopy", {a, a, -1}), 717);
  // Only the low byte of the fill value counts, so 0x1FF writes 0xFF, and byte 3 keeps the 1 left
  // by the copy.
  EXPECT_KX_INT(kx.call("kxMemFill", {a, 3, 0x1FF}), 1);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[2], 0xFF);
  EXPECT_EQ(buf[3], 1);
  EXPECT_KX_ERROR(kx.call("kxMemFill", {a, -1, 0}), 717);
  EXPECT_KX_INT(kx.call("kxMemFill", {kUnmapped, 0, 0}), 1);
}

// Unreadable and unwritable addresses through every raw memory command,
// with the tolerance off and on.
TEST(Simple, BadPointersNeverFault) {
  KexalHost kx;
  kx.heap();
  unsigned char buf[64] = {};
  int good = reinterpret_cast<int>(buf);
  int readOnly = static_cast<int>(readOnlyPage());
  // The last two rows have a good address but ask for one byte too many: the table is 1000 entries
  // of 64 bytes, the heap 65536 bytes.
  struct { const char* name; std::vector<Arg> args; } rows[] = {
      {"kxMemCopy", {good, kUnmapped, 8}},  {"kxMemCopy", {kUnmapped, good, 8}},
      {"kxMemCopy", {readOnly, good, 8}},   {"kxMemFill", {readOnly, 8, 1}},
      {"kxMemFill", {kUnmapped, 8, 1}},     {"kxGetIDMem", {kUnmapped, 64}},
      {"kxGetIDMem", {readOnly, 64}},       {"kxGetHeapMem", {readOnly, 64}},
      {"kxGetIDMem", {good, 64 * 1000 + 1}}, {"kxGetHeapMem", {good, 65537}},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_KX_ERROR(kx.call(r.name, r.args), 713);
    kx.call("kxControl", {0, 1});
    EXPECT_KX_INT(kx.call(r.name, r.args), 1);
    EXPECT_KX_INT(kx.call("kxLastError"), 713);
    // Switched off again, because the next row first expects a plain error.
    kx.call("kxControl", {0, 0});
  }
  EXPECT_EQ(*reinterpret_cast<unsigned char*>(readOnly), 0x5A) << "nothing written";
}

TEST(Simple, TableAndHeapCopies) {
  KexalHost kx;
  unsigned char buf[128];
  int a = reinterpret_cast<int>(buf);
  EXPECT_KX_ERROR(kx.call("kxGetIDMem", {a, 64}), 709);
  EXPECT_KX_ERROR(kx.call("kxGetHeapMem", {a, 64}), 709);
  kx.heap(1024);
  EXPECT_KX_ERROR(kx.call("kxGetIDMem", {a, -1}), 717);
  EXPECT_KX_INT(kx.call("kxGetIDMem", {kUnmapped, 0}), 1);
  std::memset(buf, 'X', sizeof buf);
  EXPECT_KX_INT(kx.call("kxGetIDMem", {a, 64}), 1);
  // The table starts with the entry for "char", and its name lies at the very start of the entry.
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "char");
  EXPECT_EQ(buf[64], 'X') << "only n bytes copied";
  // The filler turns the last byte into proof that all 1024 bytes were copied.
  std::vector<unsigned char> whole(1024, 'X');
  EXPECT_KX_INT(kx.call("kxGetHeapMem", {reinterpret_cast<int>(whole.data()), 1024}), 1);
  EXPECT_EQ(whole[1023], 0) << "the whole heap fits";
}

TEST(Simple, Probes) {
  KexalHost kx;
  char text[] = "hi";
  int t = reinterpret_cast<int>(text);
  SetLastError(0x1234);
  EXPECT_NE(kx.intOf("kxIsBadReadPtr", {0, 4}), 0);
  EXPECT_NE(kx.intOf("kxDllLastError"), 0) << "the thread's last error after the probe";
  EXPECT_EQ(kx.intOf("kxDllLastError"), 0) << "read once";
  // Three bytes cover "hi" and its terminator.
  EXPECT_EQ(kx.intOf("kxIsBadReadPtr", {t, 3}), 0);
  EXPECT_EQ(kx.intOf("kxIsBadWritePtr", {t, 3}), 0);
  EXPECT_NE(kx.intOf("kxIsBadWritePtr", {static_cast<int>(readOnlyPage()), 1}), 0);
  // The limit of 100 exceeds the text, but the probe stops at the terminator.
  EXPECT_EQ(kx.intOf("kxIsBadStringPtr", {t, 100}), 0);
  EXPECT_NE(kx.intOf("kxIsBadStringPtr", {kUnmapped, 100}), 0);
  // The probes set no last error of their own, not even for an address the
  // system will not describe, or after tripping a guard page.
  uint32_t guardPage = guard::pageWith(PAGE_READWRITE | PAGE_GUARD);
  struct Row {
    const char* name;
    uint32_t address;
  } rows[] = {{"kxIsBadWritePtr", 0xFFFF0000u}, {"kxIsBadReadPtr", guardPage},
              {"kxIsBadWritePtr", guardPage}, {"kxIsBadStringPtr", guardPage}};
  for (const Row& r : rows) {
    // A known value goes in first and must come back unchanged, which shows that the probe
    // restored or never touched the thread's last error.
    SetLastError(0x4321);
    EXPECT_NE(kx.intOf(r.name, {r.address, 4}), 0) << r.name;
    EXPECT_EQ(kx.intOf("kxDllLastError"), 0x4321) << r.name;
    // Touching a guard page normally clears its guard, so the probe has to leave it armed for the
    // page's real user, and for the next row here.
    EXPECT_TRUE(guard::guardIsSet(guardPage)) << r.name;
  }
}

}  // namespace
