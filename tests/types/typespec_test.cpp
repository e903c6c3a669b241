// Type texts: the grammar, the order of its checks and the entries that
// kxTypeDef makes from them.
#include <string>
#include <vector>
#include "table_view.h"

namespace {

// An empty structure (being defined, or completed without fields) is
// usable only through a pointer.
TEST(TypeSpec, EmptyStructures) {
  KexalHost kx;
  kx.heap();
  ASSERT_KX_ONE(kx.call("kxStructDef", {"S"}));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "completed empty" : "being defined");
    EXPECT_KX_ERROR(kx.call("kxTypeDef", {"S", "A"}), 724);
    EXPECT_KX_ERROR(kx.call("kxTypeDef", {"S[2]", "A"}), 724);
    std::string name = round ? "P1" : "P0";
    EXPECT_KX_INT(kx.call("kxTypeDef", {"S*", name}), 1);
    TableView t = TableView::read(kx);
    EXPECT_EQ(t.at(t.named(name)->target), t.named("S"));
    if (!round) ASSERT_KX_ONE(kx.call("kxStructEnd"));
  }
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"nope", "A"}), 701) << "701 comes before 724";
}

TEST(TypeSpec, ArrayOfAnArrayType) {
  KexalHost kx;
  kx.heap();
  ASSERT_KX_ONE(kx.call("kxTypeDef", {"int[4]", "ROW"}));
  ASSERT_KX_ONE(kx.call("kxTypeDef", {"ROW[3]", "GRID"}));
  ASSERT_KX_ONE(kx.call("kxTypeDef", {"ROW", "ROW2"}));
  TableView t = TableView::read(kx);
  const IdentEntry* grid = t.named("GRID");
  EXPECT_EQ(grid->kind, KIND_ARRAY);
  EXPECT_EQ(grid->size, 48u);
  EXPECT_EQ(grid->align, 4);
  EXPECT_EQ(t.at(grid->target), t.named("ROW"));
  EXPECT_EQ(t.indexOf(t.named("ROW")->target), 4) << "ROW's element is int";
  EXPECT_EQ(t.indexOf(t.named("ROW2")->target), 4) << "a plain name copies the target";
  EXPECT_EQ(t.named("ROW2")->size, 16u);
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"GRID[0x2AAAAAB]", "X"}), 706) << "48 * n past 2 GB";
  EXPECT_KX_INT(kx.call("kxTypeDef", {"GRID[0x2AAAAAA]", "X"}), 1);
}

}  // namespace
