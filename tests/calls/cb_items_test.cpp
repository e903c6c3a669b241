// The callback-item commands through the entry points: allocation and its
// limits, definition, errors, release; the block's fields are read through
// the instance the host's slot names.
#include <gtest/gtest.h>
#include <string>
#include "host_fixture.h"
#include "calls/callback_items.h"
#include "host/instance.h"

namespace {

// Calls the callback-item commands by name through a host and checks two things: the code or
// handle they answer, and the fields they leave in the extender instance. Each test builds its own
// KexalHost, so handles start at 256 again, and every test but the first calls heap() before its
// commands, which answer 709 without it. Block fields are reached by turning a handle into an
// index of cbItemBlocks.
ExtenderInstance* instanceOf(KexalHost& kx) { return static_cast<ExtenderInstance*>(*kx.slot()); }

// Does no range check, so the handle must lie in 256 to 263: 259 gives index 3. The result is null
// for a free slot, and a pointer kept from here must not be used after kxCBItemsFree.
CbItemsBlock* blockOf(KexalHost& kx, int handle) {
  return instanceOf(kx)->cbItemBlocks[handle - CB_HANDLE_BASE];
}

}  // namespace

TEST(CbItems, EveryCommandNeedsTheHeap) {
  KexalHost kx;
  EXPECT_KX_ERROR(kx.call("kxCBItemsAlloc", {1, 1, 0}), 709);
  // Handle 256 names no block here, which would be 734 with a heap; 709 shows that the heap is
  // checked first.
  EXPECT_KX_ERROR(kx.call("kxCBItemDef", {256, 0, "a", 0, 0}), 709);
  EXPECT_KX_ERROR(kx.call("kxCBItemVar", {256, 0}), 709);
  EXPECT_KX_ERROR(kx.call("kxCBItemError", {256, 0}), 709);
  EXPECT_KX_ERROR(kx.call("kxCBItemsFree", {256}), 709);
}

// Argument checks in their order; the lowest free slot gives the handle.
TEST(CbItems, AllocChecksArgumentsInOrder) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    int code;  // 0: succeeds with handle 256
  } rows[] = {
      {"32 items", {32, 1, 0}, 0},         {"33 items", {33, 1, 0}, 727},
      {"0 items", {0, 1, 0}, 727},         {"negative items", {-1, 1, 0}, 727},
      {"0 initial", {1, 0, 0}, 728},       {"negative additional", {1, 1, -1}, 729},
      {"727 before 728", {0, 0, -1}, 727}, {"728 before 729", {1, 0, -1}, 728},
  };
  KexalHost kx;
  kx.heap();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome o = kx.call("kxCBItemsAlloc", row.args);
    if (row.code) {
      EXPECT_KX_ERROR(o, row.code);
      // A refused allocation must leave slot 0 empty, or the next good row would not get 256.
      EXPECT_EQ(instanceOf(kx)->cbItemBlocks[0], nullptr);
    } else {
      EXPECT_KX_INT(o, 256);
      // Freed within the row so that the next row finds slot 0 free again.
      EXPECT_KX_INT(kx.call("kxCBItemsFree", {256}), 1);
    }
  }
}

TEST(CbItems, EightBlocksThenFullAndSlotsReused) {
  KexalHost kx;
  kx.heap();
  for (int i = 0; i < 8; ++i) EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {1, 1, 0}), 256 + i);
  EXPECT_KX_ERROR(kx.call("kxCBItemsAlloc", {1, 1, 0}), 733);
  // With a free slot these arguments would give 727, so the search for a slot comes before the
  // argument checks.
  EXPECT_KX_ERROR(kx.call("kxCBItemsAlloc", {0, 0, -1}), 733) << "733 whatever the arguments";
  // Slots 3 and 0 are freed in that order; the lower one is handed out first although it was freed
  // last.
  EXPECT_KX_INT(kx.call("kxCBItemsFree", {259}), 1);
  EXPECT_KX_INT(kx.call("kxCBItemsFree", {256}), 1);
  EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {1, 1, 0}), 256);
  EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {1, 1, 0}), 259);
}

// Strings area size and step: defaults, raised minimums, values kept.
TEST(CbItems, StringsAreaSizeAndStep) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    // Expected sizes after the minimums: an initial size of 100 becomes 1024 and a step of 10
    // becomes 256, while an omitted argument gives 4096.
    int32_t initial, step;
  } rows[] = {
      {"defaults", {1, 1, 0}, 4096, 4096},
      {"small initial", {1, 1, 0, 100}, 1024, 4096},
      {"initial kept", {1, 1, 0, 5000}, 5000, 4096},
      {"small step", {1, 1, 0, 100, 10}, 1024, 256},
      {"both kept", {1, 1, 0, 2000, 300}, 2000, 300},
  };
  KexalHost kx;
  kx.heap();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_KX_INT(kx.call("kxCBItemsAlloc", row.args), 256);
    // Looked up again in each row, because the previous row's block has been freed.
    CbItemsBlock* b = blockOf(kx, 256);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->stringsInitial, row.initial);
    EXPECT_EQ(b->stringsCapacity, row.initial);
    EXPECT_EQ(b->stringsStep, row.step);
    EXPECT_EQ(b->stringsUsed, 0);
    EXPECT_NE(b->strings, nullptr);
    EXPECT_EQ(b->itemCount, 1);
    EXPECT_KX_INT(kx.call("kxCBItemsFree", {256}), 1);
  }
}

// A strings area the system cannot give fails with 747 and leaves the slot free.
TEST(CbItems, StringsAreaAllocationFailure) {
  KexalHost kx;
  kx.heap();
  // The size is positive as a 32-bit integer but just under 2 GB, so it is the allocation that
  // fails and not an argument check.
  EXPECT_KX_ERROR(kx.call("kxCBItemsAlloc", {1, 1, 0, 0x7FFFFF00}), 747);
  EXPECT_EQ(instanceOf(kx)->cbItemBlocks[0], nullptr);
  EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {1, 1, 0}), 256);
}

// kxCBItemDef's checks in their order, and what a definition records.
TEST(CbItems, DefChecksAndRecords) {
  KexalHost kx;
  kx.heap();
  EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {2, 1, 0}), 256);
  // Allocated and freed again so that 257 is a handle within the range whose slot is empty; 255
  // and 264 in the rows lie just outside the range.
  EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {1, 1, 0}), 257);
  EXPECT_KX_INT(kx.call("kxCBItemsFree", {257}), 1);
  struct Row {
    const char* name;
    std::vector<Arg> args;
    int code;
  } rows[] = {
      {"handle 255", {255, 0, "a", 0, 0}, 734}, {"handle 264", {264, 0, "a", 0, 0}, 734},
      {"empty slot", {257, 0, "a", 0, 0}, 734}, {"index -1", {256, -1, "a", 0, 0}, 735},
      {"index 2", {256, 2, "a", 0, 0}, 735},    {"blank", {256, 0, "", 0, 0}, 736},
      {"no max bytes", {256, 0, "a", 1, 0}, 738}, {"negative max", {256, 0, "a", -2, -5}, 738},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_KX_ERROR(kx.call("kxCBItemDef", row.args), row.code);
  }
  CbItemsBlock* b = blockOf(kx, 256);
  EXPECT_EQ(b->stringsUsed, 0) << "failed definitions store nothing";
  EXPECT_KX_INT(kx.call("kxCBItemDef", {256, 0, "s.first", 7, 16}), 1);
  // Without the string flag a negative maximum is no error; it is stored as 0, whereas the flagged
  // rows above get 738.
  EXPECT_KX_INT(kx.call("kxCBItemDef", {256, 1, "count", 0, -5}), 1);
  CbItem* item0 = cbItemAt(b, 0);
  CbItem* item1 = cbItemAt(b, 1);
  EXPECT_STREQ(item0->expression, "s.first");
  EXPECT_EQ(item0->expression, b->strings);
  EXPECT_EQ(item0->isString, 7) << "the flag is kept as given";
  EXPECT_EQ(item0->maxBytes, 16);
  EXPECT_STREQ(item1->expression, "count");
  // Texts are packed with their terminators: "s.first" takes 7 + 1 = 8 bytes and "count" 6 more,
  // which makes the 14 used below.
  EXPECT_EQ(item1->expression, b->strings + 8);
  EXPECT_EQ(item1->maxBytes, 0);
  EXPECT_EQ(b->stringsUsed, 14);
  // An item can be defined only once, even with identical arguments.
  EXPECT_KX_ERROR(kx.call("kxCBItemDef", {256, 0, "s.first", 7, 16}), 737) << "same text";
  EXPECT_KX_ERROR(kx.call("kxCBItemDef", {256, 1, "other", 0, 0}), 737);
  EXPECT_KX_ERROR(kx.call("kxCBItemDef", {256, 1, "", 0, 0}), 736) << "736 before 737";
  EXPECT_STREQ(item0->expression, "s.first");
}

// A text that does not fit starts a further area of whole steps; the texts
// already stored keep their addresses and bytes.
TEST(CbItems, StringsAreaGrowsWithoutMovingTexts) {
  KexalHost kx;
  kx.heap();
  EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {3, 1, 0, 1024, 256}), 256);
  CbItemsBlock* b = blockOf(kx, 256);
  std::string first(1000, 'a'), second(300, 'b'), third(20, 'c');
  EXPECT_KX_INT(kx.call("kxCBItemDef", {256, 0, first, 0, 0}), 1);
  EXPECT_EQ(b->stringsUsed, 1001);
  EXPECT_EQ(b->stringsCapacity, 1024);
  // Taken before the area grows, to compare with the address afterwards.
  const char* firstCopy = cbItemAt(b, 0)->expression;
  // The text needs 301 bytes with its terminator, but only 1024 - 1001 = 23 are left, so two steps
  // of 256 are added.
  EXPECT_KX_INT(kx.call("kxCBItemDef", {256, 1, second, 0, 0}), 1);
  EXPECT_EQ(b->stringsCapacity, 1024 + 512) << "256 x ceil(301 / 256)";
  EXPECT_EQ(b->stringsUsed, 1024 + 301) << "the full area's tail is not reused";
  EXPECT_KX_INT(kx.call("kxCBItemDef", {256, 2, third, 0, 0}), 1);
  // 1536 - 1325 = 211 bytes are still free, so these 21 fit without another growth.
  EXPECT_EQ(b->stringsUsed, 1024 + 301 + 21);
  EXPECT_EQ(cbItemAt(b, 0)->expression, firstCopy);
  EXPECT_EQ(std::string(cbItemAt(b, 0)->expression), first);
  EXPECT_EQ(std::string(cbItemAt(b, 1)->expression), second);
  EXPECT_EQ(std::string(cbItemAt(b, 2)->expression), third);
  EXPECT_EQ(cbItemAt(b, 2)->expression, cbItemAt(b, 1)->expression + 301);
}

// A growth the system refuses fails with 747 and changes nothing.
TEST(CbItems, StringsGrowthFailureChangesNothing) {
  KexalHost kx;
  kx.heap();
  // The initial area is small and succeeds; only the huge step makes the later growth fail.
  EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {1, 1, 0, 1024, 0x7FFFFFFF}), 256);
  CbItemsBlock* b = blockOf(kx, 256);
  char* area = b->strings;
  EXPECT_KX_ERROR(kx.call("kxCBItemDef", {256, 0, std::string(2000, 'x'), 0, 0}), 747);
  EXPECT_EQ(b->strings, area);
  EXPECT_EQ(b->stringsUsed, 0);
  EXPECT_EQ(b->stringsCapacity, 1024);
  EXPECT_EQ(cbItemAt(b, 0)->expression, nullptr);
  // The failed definition left the item undefined, so this is not 737, and the two bytes fit the
  // original area.
  EXPECT_KX_INT(kx.call("kxCBItemDef", {256, 0, "v", 0, 0}), 1);
}

TEST(CbItems, VarErrorAndFreeChecks) {
  KexalHost kx;
  kx.heap();
  EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {2, 1, 0}), 256);
  for (const char* fn : {"kxCBItemVar", "kxCBItemError"}) {
    SCOPED_TRACE(fn);
    EXPECT_KX_ERROR(kx.call(fn, {255, 0}), 734);
    EXPECT_KX_ERROR(kx.call(fn, {257, 0}), 734);
    EXPECT_KX_ERROR(kx.call(fn, {256, 2}), 735);
    EXPECT_KX_ERROR(kx.call(fn, {256, -1}), 735);
  }
  EXPECT_KX_ERROR(kx.call("kxCBItemVar", {256, 0}), 739) << "no values yet";
  // An item that was never defined has no error recorded, though asking for its values fails.
  EXPECT_KX_INT(kx.call("kxCBItemError", {256, 1}), 0);
  EXPECT_KX_ERROR(kx.call("kxCBItemsFree", {255}), 734);
  EXPECT_KX_ERROR(kx.call("kxCBItemsFree", {264}), 734);
  EXPECT_KX_ERROR(kx.call("kxCBItemsFree", {257}), 734);
  EXPECT_KX_INT(kx.call("kxCBItemsFree", {256}), 1);
  // The first release emptied the slot, so the handle is now refused like one never allocated.
  EXPECT_KX_ERROR(kx.call("kxCBItemsFree", {256}), 734);
  EXPECT_KX_ERROR(kx.call("kxCBItemError", {256, 0}), 734);
}

// The heap release frees all eight blocks.
TEST(CbItems, HeapDestroyReleasesEveryBlock) {
  KexalHost kx;
  kx.heap();
  for (int i = 0; i < 8; ++i) EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {1, 1, 0}), 256 + i);
  // Gives one block a stored text, so the release also meets a block in use.
  EXPECT_KX_INT(kx.call("kxCBItemDef", {259, 0, "x", 0, 0}), 1);
  EXPECT_KX_INT(kx.call("kxHeapDestroy"), 1);
  // The instance outlives its heap; its slots must be null, or later commands would reach freed
  // blocks.
  for (CbItemsBlock* b : instanceOf(kx)->cbItemBlocks) EXPECT_EQ(b, nullptr);
  // The commands need a new heap after the release, and numbering starts from the lowest slot
  // again.
  kx.heap();
  EXPECT_KX_INT(kx.call("kxCBItemsAlloc", {1, 1, 0}), 256);
}
