// Allocation failures that the system may answer at any time, provoked with
// the allocation hook while the library's own code runs in this program:
// the block, its strings area, its growth, and the callback context.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "calls/callback.h"
#include "test_hooks.h"
#include "calls/callback_items.h"
#include "types/work_area.h"
#include "host/commands.h"
#include "host/dispatch.h"
#include "base/errors.h"
#include "base/memory.h"
#include "base/module.h"
#include "direct_instance.h"

// The block and its strings area are allocated together or not at all.
TEST(CallbackAllocation, BlockAndStringsArea) {
  DirectInstance d;
  struct Row {
    const char* name;
    int successes, code;
  } rows[] = {{"block", 0, ERR_CB_VALUES_ALLOC}, {"strings area", 1, ERR_CB_STRINGS_ALLOC}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kxFailAllocationAfter(row.successes);
    EXPECT_EQ(d.run(kxCBItemsAlloc, {"1", "1", "0"}), row.code);
    kxFailAllocationAfter(-1);
    EXPECT_EQ(d.inst->cbItemBlocks[0], nullptr);
  }
  EXPECT_EQ(d.run(kxCBItemsAlloc, {"1", "1", "0"}), 0);
  EXPECT_EQ(d.result.intValue, 256);
}

// A strings area that cannot grow leaves the block as it was.
TEST(CallbackAllocation, StringsGrowth) {
  DirectInstance d;
  ASSERT_EQ(d.run(kxCBItemsAlloc, {"2", "1", "0", "1024", "256"}), 0);
  ASSERT_EQ(d.run(kxCBItemDef, {"256", "0", std::string(1000, 'a'), "0", "0"}), 0);
  CbItemsBlock* b = d.inst->cbItemBlocks[0];
  char* area = b->strings;
  kxFailAllocationAfter(0);
  EXPECT_EQ(d.run(kxCBItemDef, {"256", "1", std::string(100, 'b'), "0", "0"}),
            ERR_CB_STRINGS_ALLOC);
  kxFailAllocationAfter(-1);
  EXPECT_EQ(b->strings, area);
  EXPECT_EQ(b->stringsUsed, 1001);
  EXPECT_EQ(b->stringsCapacity, 1024);
  EXPECT_EQ(cbItemAt(b, 1)->expression, nullptr);
  EXPECT_EQ(d.run(kxCBItemDef, {"256", "1", std::string(100, 'b'), "0", "0"}), 0);
  EXPECT_EQ(b->stringsCapacity, 1024 + 256);
}

// A context that cannot be allocated answers 756 and leaves the slot empty.
TEST(CallbackAllocation, Context) {
  DirectInstance d;
  ASSERT_EQ(d.run(kxCBItemsAlloc, {"1", "1", "0"}), 0);
  ASSERT_EQ(d.run(kxCBItemDef, {"256", "0", "x", "0", "0"}), 0);
  if (gTlsSlot == TLS_OUT_OF_INDEXES) gTlsSlot = TlsAlloc();
  CallbackContext* ctx = reinterpret_cast<CallbackContext*>(1);
  kxFailAllocationAfter(0);
  EXPECT_EQ(setupCallback(d.inst, "", "", d.inst->cbItemBlocks[0], 1, &ctx), ERR_TLS_SET);
  kxFailAllocationAfter(-1);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(TlsGetValue(gTlsSlot), nullptr);
  EXPECT_EQ(setupCallback(d.inst, " ", "", d.inst->cbItemBlocks[0], 2, &ctx), 0);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(TlsGetValue(gTlsSlot), ctx);
  EXPECT_EQ(ctx->instance, d.inst);
  EXPECT_EQ(ctx->maxCalls, 2);
  EXPECT_EQ(ctx->cbItems, d.inst->cbItemBlocks[0]);
  EXPECT_EQ(ctx->paramsType, nullptr);
  EXPECT_EQ(ctx->finalValue, 0u);
  EXPECT_NE(ctx->workArea, nullptr);
  releaseCallback(ctx);
  EXPECT_EQ(TlsGetValue(gTlsSlot), nullptr);
}

// A literal text block that the system refuses is stood in for by the
// instance's text buffer: kxCBItemVar still answers the literal.
TEST(CallbackAllocation, ItemLiteralText) {
  DirectInstance d;
  ASSERT_EQ(d.run(kxDef, {"int", "x", "5"}), 0);
  ASSERT_EQ(d.run(kxCBItemsAlloc, {"1", "1", "0"}), 0);
  ASSERT_EQ(d.run(kxCBItemDef, {"256", "0", "x", "0", "0"}), 0);
  CbItemsBlock* b = d.inst->cbItemBlocks[0];
  uint8_t workArea[WORK_AREA_SIZE] = {};
  KeptItem kept{};
  captureItem(d.inst, workArea, b, 0, &kept);
  ASSERT_EQ(cbItemAt(b, 0)->valueCount, 1);
  ASSERT_EQ(d.run(kxCBItemVar, {"256", "0"}), 0);
  std::string allocated = d.result.stringValue;
  clearCallTemp(d.inst);
  kxFailAllocationAfter(0);
  EXPECT_EQ(d.run(kxCBItemVar, {"256", "0"}), 0);
  kxFailAllocationAfter(-1);
  EXPECT_EQ(d.inst->callTemp, nullptr);
  ASSERT_EQ(d.result.typeFlags, VALUE_TEXT);
  EXPECT_EQ(d.result.stringValue, d.inst->textBuffer);
  EXPECT_EQ(std::string(d.result.stringValue), allocated);
  EXPECT_EQ(allocated[0], '#');
}
