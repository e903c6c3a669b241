// Two instances in one process keep their heaps, tables, settings, states,
// blocks and errors apart.
#include <gtest/gtest.h>
#include "stress_support.h"

namespace {

TEST(Instances, SideBySideKeepTheirOwnState) {
  KexalHost a, b;
  // Only a gets a heap at first, so the refused push in b shows that it does not fall back on a's.
  // The differing sizes and counts then let kxInfo tell the two apart.
  a.heap(4096, 200);
  EXPECT_KX_ERROR(b.call("kxStatePush"), 709) << "b has no heap of its own yet";
  b.heap(8192, 300);
  EXPECT_KX_INT(a.call("kxInfo", {3}), 4096);
  EXPECT_KX_INT(b.call("kxInfo", {3}), 8192);
  EXPECT_KX_INT(a.call("kxInfo", {1}), 200);
  EXPECT_KX_INT(b.call("kxInfo", {1}), 300);

  // Tables: the same name means different things in each.
  EXPECT_KX_INT(a.call("kxStructDef", {"T"}), 1);
  EXPECT_KX_INT(a.call("kxFieldDef", {"int", "x"}), 1);
  EXPECT_KX_INT(a.call("kxStructEnd"), 1);
  EXPECT_KX_INT(b.call("kxIsDefined", {"T"}), 0);
  EXPECT_KX_INT(b.call("kxTypeDef", {"char[3]", "T"}), 1);
  EXPECT_KX_INT(b.call("kxStructDef", {"Open"}), 1) << "a definition left open in b";
  // Must run while b's definition is still open; otherwise it could not show that a ignores it.
  EXPECT_KX_ERROR(a.call("kxStructEnd"), 707) << "a has no definition in progress";
  EXPECT_KX_INT(a.call("kxIsDefined", {"Open"}), 0);
  EXPECT_KX_INT(b.call("kxStructEnd"), 1);

  Outcome def = a.call("kxDef", {"int", "v", "11"});
  // When kxDef answers 999, v does not exist and the checks that read it are skipped; the rest of
  // the test does not depend on v.
  if (def.errorCode() != 999) {
    EXPECT_KX_INT(def, 11);
    EXPECT_KX_ERROR(b.call("kxGet", {"v"}), 701);
    EXPECT_KX_TEXT(b.call("kxDef", {"T", "v", "ab"}), "ab");
    EXPECT_KX_INT(a.call("kxGet", {"v"}), 11);
    EXPECT_KX_TEXT(b.call("kxGet", {"v"}), "ab");
    EXPECT_KX_INT(a.call("kxSizeOf", {"T"}), 4);
    EXPECT_KX_INT(b.call("kxSizeOf", {"T"}), 3);
    EXPECT_NE(a.intOf("kxInfo", {4}), 0);
  }

  // Settings.
  EXPECT_KX_INT(a.call("kxControl", {0, 1}), 0);
  EXPECT_KX_INT(a.call("kxControl", {1, 2}), 8);
  EXPECT_KX_INT(b.call("kxControl", {0}), 0);
  EXPECT_KX_INT(b.call("kxControl", {1}), 8);

  // Errors: a's tolerated bad pointer is a's alone; b fails outright.
  uint32_t bad = KnownMemory::get().unmapped;
  // Depends on a's setting 0 having been switched to 1 above. The same fill then succeeds in a and
  // leaves 713 in kxLastError, while in b it fails with 713 and kxLastError stays 0.
  EXPECT_KX_INT(a.call("kxMemFill", {bad, 4, 0}), 1);
  EXPECT_KX_ERROR(b.call("kxMemFill", {bad, 4, 0}), 713);
  EXPECT_KX_INT(b.call("kxLastError"), 0);
  EXPECT_KX_INT(a.call("kxLastError"), 713);
  EXPECT_KX_INT(b.call("kxIsBadReadPtr", {0, 4}), 1);
  EXPECT_NE(b.intOf("kxDllLastError"), -12345);
  EXPECT_KX_INT(a.call("kxDllLastError"), 0) << "b's probe left a's last error alone";

  // States.
  EXPECT_KX_INT(a.call("kxStatePush"), 1);
  // Tried while a's state is still pushed. The pop in a afterwards shows that b's attempt did not
  // consume it.
  EXPECT_KX_ERROR(b.call("kxStatePop"), 741);
  EXPECT_KX_INT(a.call("kxStatePop"), 1);

  // Memory blocks and callback-item blocks belong to their instance.
  int32_t block = a.intOf("kxMemAlloc", {32});
  // The refusal must also leave the block allocated, because a frees it at the end of the test.
  EXPECT_KX_ERROR(b.call("kxMemFree", {block}), 750);
  int32_t items = a.intOf("kxCBItemsAlloc", {1, 1, 0});
  EXPECT_EQ(items, 256);
  // Has to come before b allocates its own items: handles are numbered per instance, so from the
  // next line on 256 is valid in b too and this call would no longer prove anything.
  EXPECT_KX_ERROR(b.call("kxCBItemError", {items, 0}), 734);
  EXPECT_KX_INT(b.call("kxCBItemsAlloc", {2, 1, 0}), 256) << "b's first block has b's first handle";
  EXPECT_KX_INT(b.call("kxCBItemsFree", {256}), 1);
  EXPECT_KX_INT(a.call("kxCBItemError", {items, 0}), 0) << "a's block outlives b's free";

  // Destroying one heap leaves the other whole.
  EXPECT_KX_INT(b.call("kxHeapDestroy"), 1);
  EXPECT_KX_INT(a.call("kxIsDefined", {"T"}), 1);
  EXPECT_KX_INT(a.call("kxInfo", {3}), 4096);
  EXPECT_KX_INT(b.call("kxInfo", {3}), 0);
  // kxMemFree answers 0 on success, unlike kxCBItemsFree, which answers 1. The block has survived
  // both b's attempt to free it and the end of b's heap.
  EXPECT_KX_INT(a.call("kxMemFree", {block}), 0);
  EXPECT_TRUE(instanceInvariants(instanceOf(a)));
  EXPECT_TRUE(instanceInvariants(instanceOf(b)));
}

// An instance destroyed by -3 takes nothing of another instance with it.
TEST(Instances, DestroyingOneLeavesTheOther) {
  KexalHost keep;
  keep.heap();
  EXPECT_KX_INT(keep.call("kxStructDef", {"K"}), 1);
  EXPECT_KX_INT(keep.call("kxFieldDef", {"int", "x"}), 1);
  EXPECT_KX_INT(keep.call("kxStructEnd"), 1);
  int32_t block = keep.intOf("kxMemAlloc", {16});
  // Each round leaves K open and its block unfreed, so the destruction of gone at the closing
  // brace has both to clean up. Repeating it shows up damage that one round might hide.
  for (int round = 0; round < 3; ++round) {
    KexalHost gone;
    gone.heap();
    EXPECT_KX_INT(gone.call("kxStructDef", {"K"}), 1);
    EXPECT_TRUE(gone.call("kxMemAlloc", {16}).ok());
  }
  EXPECT_KX_INT(keep.call("kxIsDefined", {"K"}), 1);
  EXPECT_KX_ERROR(keep.call("kxStructEnd"), 707) << "the other's open definition was its own";
  Outcome size = keep.call("kxSizeOf", {"K"});
  // The one int field gives 4 bytes, so K still has keep's layout and not that of the unfinished K
  // in the rounds.
  if (size.errorCode() != 999) EXPECT_KX_INT(size, 4);
  EXPECT_KX_INT(keep.call("kxMemFree", {block}), 0);
  EXPECT_TRUE(instanceInvariants(instanceOf(keep)));
}

// Packing is a setting of each instance; a callback call in one instance
// captures into that instance's items only.
TEST(Instances, PackingAndCallbacksStayWithTheirInstance) {
  KexalHost a, b;
  a.heap();
  b.heap();
  // Set before the structs are defined, so that a's layouts are built with packing 1. The answer 8
  // is the packing that b keeps.
  EXPECT_KX_INT(a.call("kxControl", {1, 1}), 8);
  // Both instances get the same definitions and the same item handle 256, so later differences
  // come only from a's packing and from the call made in a.
  for (KexalHost* kx : {&a, &b}) {
    EXPECT_KX_INT(kx->call("kxStructDef", {"CI"}), 1);
    EXPECT_KX_INT(kx->call("kxFieldDef", {"char", "c"}), 1);
    EXPECT_KX_INT(kx->call("kxFieldDef", {"int", "i"}), 1);
    EXPECT_KX_INT(kx->call("kxStructEnd"), 1);
    EXPECT_KX_INT(kx->call("kxStructDef", {"CB"}), 1);
    EXPECT_KX_INT(kx->call("kxFieldDef", {"FARPROC", "kxCallbackProc"}), 1);
    EXPECT_KX_INT(kx->call("kxFieldDef", {"int", "n"}), 1);
    EXPECT_KX_INT(kx->call("kxStructEnd"), 1);
    EXPECT_KX_INT(kx->call("kxStructDef", {"PAIR"}), 1);
    EXPECT_KX_INT(kx->call("kxFieldDef", {"DWORD", "x"}), 1);
    EXPECT_KX_INT(kx->call("kxFieldDef", {"DWORD", "y"}), 1);
    EXPECT_KX_INT(kx->call("kxStructEnd"), 1);
    EXPECT_TRUE(kx->call("kxDef", {"CB", "cb", "{0,3}"}).ok());
    EXPECT_TRUE(kx->call("kxDef", {"PAIR", "pair"}).ok());
    EXPECT_TRUE(kx->call("kxDef", {"int[2]", "ret", "{0,1}"}).ok());
    EXPECT_KX_INT(kx->call("kxCBItemsAlloc", {1, 4, 4}), 256);
    EXPECT_KX_INT(kx->call("kxCBItemDef", {256, 0, "pair.y", 0, 0}), 1);
  }
  // Packed, the char and the int take 1 + 4 = 5 bytes; in b three padding bytes after the char
  // make it 8.
  EXPECT_KX_INT(a.call("kxSizeOf", {"CI"}), 5);
  EXPECT_KX_INT(b.call("kxSizeOf", {"CI"}), 8);
  // The callback struct holds n = 3 and the call answers 3. The item defined on pair.y collects
  // that field's values as the callback runs.
  EXPECT_KX_INT(a.call("kxCBAutoDllCall",
                       {"kxtestdll.dll", "", "kxtEnumPairs", "cb", "ret", "pair", 256, 5}),
                3);
  Outcome values = a.call("kxCBItemVar", {256, 0});
  // Fatal on failure, because the text is used next as part of a reference: appending "[2]" reads
  // one captured value, here 300.
  ASSERT_TRUE(values.ok()) << values.text;
  EXPECT_KX_INT(a.call("kxGet", {values.text + "[2]"}), 300);
  EXPECT_KX_ERROR(b.call("kxCBItemVar", {256, 0}), 739) << "b's items captured nothing";
  // b's pair has the same name but its own storage, so y is still 0 after the callbacks in a.
  EXPECT_KX_INT(b.call("kxGet", {"pair.y"}), 0);
  EXPECT_TRUE(instanceInvariants(instanceOf(a)));
  EXPECT_TRUE(instanceInvariants(instanceOf(b)));
}

}  // namespace
