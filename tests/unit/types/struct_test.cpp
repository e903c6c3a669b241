// Structure entries seen from the identifier table's own routines, run on
// the instance of the linked core.
#include "../../types/table_view.h"
#include "types/ident.h"

namespace {

// Variables share the name space of types (one is made here the way the
// variable commands make them).
TEST(Struct, NamesTakenByVariables) {
  KexalHost kx;
  kx.heap();
  IdentEntry* v;
  ASSERT_EQ(addEntry(instanceOf(kx), ENTRY_VARIABLE, KIND_SIGNED, 4, 0, "V", nullptr, 4, &v), 0);
  EXPECT_KX_INT(kx.call("kxIsDefined", {"V"}), 1);
  EXPECT_KX_ERROR(kx.call("kxStructDef", {"V"}), 711);
  EXPECT_KX_ERROR(kx.call("kxUnionDef", {"V"}), 711);
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", "V"}), 711);
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"V", "W"}), 701) << "a variable is no type";
  declare(kx, {St("S"), Fd("int", "V"), Op("}")});
}

// Member lookup walks the field list from a given field; the first of two
// equal names wins.
TEST(Struct, FindField) {
  KexalHost kx;
  kx.heap();
  declare(kx, {St("S"), Fd("char", "a"), Op("("), Fd("int", "b"), Fd("short", "a"), Op(")"),
               Fd("int", "c"), Op("}")});
  ExtenderInstance* inst = instanceOf(kx);
  IdentEntry* s = lookupIdent(inst, ENTRY_TYPE, "S");
  ASSERT_NE(s, nullptr);
  IdentEntry* first = s->target;
  EXPECT_EQ(findField(first, "a"), first);
  EXPECT_EQ(findField(first->next, "a")->offset, 4u) << "the nested one, found from b on";
  EXPECT_EQ(findField(first, "c")->offset, 8u);
  EXPECT_EQ(findField(first, "S"), nullptr);
  EXPECT_EQ(findField(first, ""), nullptr);
  EXPECT_EQ(findField(nullptr, "a"), nullptr);
}

}  // namespace
