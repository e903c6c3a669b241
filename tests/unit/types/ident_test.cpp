// The identifier table's lookups and handles, run on the instance of the
// linked core: names by role, and handles that go stale at a pop.
#include "../../types/table_view.h"
#include "types/ident.h"

namespace {

// The serial fills the upper 16 bits and the index the lower 16, so handleOf(42, 41) is
// 0x002A0029. An index above 0xFFFF would spill into the serial.
uint32_t handleOf(int serial, int index) {
  return (static_cast<uint32_t>(serial) << 16) | static_cast<uint32_t>(index);
}

TEST(Ident, LookupsSelectTheRoles) {
  KexalHost kx;
  kx.heap();
  ExtenderInstance* inst = instanceOf(kx);
  EXPECT_EQ(lookupIdent(inst, ENTRY_TYPE, "Int"), nullptr);
  EXPECT_EQ(lookupIdent(inst, ENTRY_VARIABLE, "int"), nullptr) << "the mask selects the roles";
  EXPECT_EQ(lookupIdent(inst, ENTRY_TYPE, ""), nullptr);
  // One matching role bit is enough: LONG is found under a mask that also names variables.
  EXPECT_EQ(lookupIdent(inst, ENTRY_TYPE | ENTRY_VARIABLE, "LONG"), &inst->identTable[16]);
}

TEST(Ident, HandlesAfterStatePop) {
  KexalHost kx;
  kx.heap();
  ExtenderInstance* inst = instanceOf(kx);
  ASSERT_KX_ONE(kx.call("kxTypeDef", {"int", "Keep"}));
  ASSERT_KX_ONE(kx.call("kxStatePush"));
  ASSERT_KX_ONE(kx.call("kxTypeDef", {"int", "Gone"}));
  // A fresh heap holds 40 entries, so Keep takes index 40 and Gone index 41. The handle is saved
  // now because the pop and the second definition change what index 41 stands for.
  uint32_t gone = TableView::read(kx).entries[41].handle;
  EXPECT_EQ(gone, handleOf(41, 41));
  EXPECT_EQ(entryByHandle(inst, gone), &inst->identTable[41]);
  ASSERT_KX_ONE(kx.call("kxStatePop"));
  EXPECT_EQ(entryByHandle(inst, gone), nullptr) << "index no longer below the count";
  EXPECT_KX_INT(kx.call("kxIsDefined", {"Gone"}), 0);
  ASSERT_KX_ONE(kx.call("kxTypeDef", {"short", "Gone"})) << "the name is free again";
  TableView t = TableView::read(kx);
  EXPECT_EQ(t.entries[41].handle, handleOf(42, 41)) << "same slot, newer serial";
  EXPECT_EQ(t.entries[41].size, 2u);
  EXPECT_EQ(entryByHandle(inst, gone), nullptr) << "stale although the slot is in use";
  EXPECT_EQ(entryByHandle(inst, handleOf(42, 41)), &inst->identTable[41]);
  EXPECT_EQ(entryByHandle(inst, handleOf(40, 40)), &inst->identTable[40]);
  EXPECT_EQ(entryByHandle(inst, handleOf(40, 0x7FFF)), nullptr) << "index out of range";
  // Index 0 is in range, so the null comes from the serial comparison alone.
  EXPECT_EQ(entryByHandle(inst, handleOf(1, 0)), nullptr) << "foreign serial";
}

}  // namespace
