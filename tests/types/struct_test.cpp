// Structures, unions and type definitions through the nine commands, with
// layouts read back from the raw identifier table.
#include <string>
#include <vector>
#include "table_view.h"

namespace {

struct FieldAt {
  const char* name;  // field name
  uint32_t offset;   // expected offset in the outermost structure
};

// The size, alignment and field offsets of a structure type.
void expectLayout(KexalHost& kx, const char* type, uint32_t size, uint16_t align,
                  const std::vector<FieldAt>& expected) {
  TableView t = TableView::read(kx);
  const IdentEntry* s = t.named(type);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, KIND_STRUCT);
  EXPECT_EQ(s->flags, static_cast<uint32_t>(ENTRY_TYPE));
  EXPECT_EQ(s->size, size);
  EXPECT_EQ(s->align, align);
  std::vector<const IdentEntry*> f = t.fields(s);
  ASSERT_EQ(f.size(), expected.size());
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_STREQ(f[i]->name, expected[i].name);
    EXPECT_EQ(f[i]->offset, expected[i].offset) << expected[i].name;
    EXPECT_EQ(f[i]->flags, static_cast<uint32_t>(ENTRY_FIELD));
    EXPECT_EQ(t.at(f[i]->prev), i ? f[i - 1] : nullptr) << "prev of " << expected[i].name;
  }
}

TEST(Struct, WorkedLayouts) {
  struct Row {
    const char* label;
    std::vector<Step> steps;
    uint32_t size;
    uint16_t align;
    std::vector<FieldAt> fields;
  } rows[] = {
      {"pack 8", {St("S"), Fd("char", "c"), Fd("double", "d"), Fd("short", "s"), Op("}")},
       24, 8, {{"c", 0}, {"d", 8}, {"s", 16}}},
      {"pack 4", {Pk(4), St("S"), Fd("char", "c"), Fd("double", "d"), Fd("short", "s"), Op("}")},
       16, 4, {{"c", 0}, {"d", 4}, {"s", 12}}},
      {"pack 1", {Pk(1), St("S"), Fd("char", "c"), Fd("double", "d"), Fd("short", "s"), Op("}")},
       11, 1, {{"c", 0}, {"d", 1}, {"s", 9}}},
      {"union", {Un("S"), Fd("char[3]", "c"), Fd("short", "s"), Op(")")}, 4, 2, {{"c", 0}, {"s", 0}}},
      {"nested union",
       {St("S"), Fd("char", "a"), Op("("), Fd("int", "i"), Fd("char", "b"), Op(")"), Fd("char", "z"),
        Op("}")},
       12, 4, {{"a", 0}, {"i", 4}, {"b", 4}, {"z", 8}}},
      {"empty", {St("S"), Op("}")}, 0, 1, {}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.label);
    KexalHost kx;
    kx.heap();
    declare(kx, r.steps);
    expectLayout(kx, "S", r.size, r.align, r.fields);
  }
}

TEST(Struct, CommandsAnswerOne) {
  KexalHost kx;
  kx.heap();
  EXPECT_KX_INT(kx.call("kxStructDef", {"S"}), 1);
  EXPECT_KX_INT(kx.call("kxFieldDef", {"int", "a"}), 1);
  EXPECT_KX_INT(kx.call("kxStructBegin"), 1);
  EXPECT_KX_INT(kx.call("kxFieldDef", {"int", "b"}), 1);
  EXPECT_KX_INT(kx.call("kxStructEnd"), 1);
  EXPECT_KX_INT(kx.call("kxUnionBegin"), 1);
  EXPECT_KX_INT(kx.call("kxFieldDef", {"int", "c"}), 1);
  EXPECT_KX_INT(kx.call("kxUnionEnd"), 1);
  EXPECT_KX_INT(kx.call("kxStructEnd"), 1);
  EXPECT_KX_INT(kx.call("kxUnionDef", {"U"}), 1);
  EXPECT_KX_INT(kx.call("kxFieldDef", {"int", "a"}), 1);
  EXPECT_KX_INT(kx.call("kxUnionEnd"), 1);
  EXPECT_KX_INT(kx.call("kxTypeDef", {"S", "T"}), 1);
  EXPECT_KX_INT(kx.call("kxIsDefined", {"T"}), 1);
  expectLayout(kx, "S", 12, 4, {{"a", 0}, {"b", 4}, {"c", 8}});
}

TEST(Struct, EveryCommandNeedsTheHeap) {
  KexalHost kx;
  struct { const char* name; std::vector<Arg> args; } rows[] = {
      {"kxStructDef", {"S"}},  {"kxUnionDef", {"S"}}, {"kxFieldDef", {"int", "a"}},
      {"kxStructBegin", {}},   {"kxUnionBegin", {}},  {"kxStructEnd", {}},
      {"kxUnionEnd", {}},      {"kxTypeDef", {"int", "T"}}, {"kxIsDefined", {"int"}},
  };
  for (auto& r : rows) EXPECT_KX_ERROR(kx.call(r.name, r.args), 709) << r.name;
}

TEST(Struct, MisplacedCommands) {
  KexalHost kx;
  kx.heap();
  EXPECT_KX_ERROR(kx.call("kxUnionEnd"), 722);
  EXPECT_KX_ERROR(kx.call("kxStructEnd"), 707);
  EXPECT_KX_ERROR(kx.call("kxUnionBegin"), 707);
  EXPECT_KX_ERROR(kx.call("kxStructBegin"), 707);
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"int", "a"}), 707);
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"nope", "a"}), 701) << "the type text is read first";
  EXPECT_KX_INT(kx.call("kxUnionDef", {"U"}), 1);
  EXPECT_KX_ERROR(kx.call("kxStructEnd"), 707) << "a union level";
  EXPECT_KX_ERROR(kx.call("kxStructDef", {"V"}), 723);
  EXPECT_KX_ERROR(kx.call("kxUnionDef", {"V"}), 723);
  EXPECT_KX_INT(kx.call("kxStructBegin"), 1);
  EXPECT_KX_ERROR(kx.call("kxUnionEnd"), 722) << "a structure level";
  EXPECT_KX_INT(kx.call("kxStructEnd"), 1);
  EXPECT_KX_INT(kx.call("kxUnionEnd"), 1);
  EXPECT_KX_INT(kx.call("kxIsDefined", {"V"}), 0);
}

TEST(Struct, NestingStopsAtLevelSeven) {
  KexalHost kx;
  kx.heap();
  declare(kx, {St("S")});
  for (int i = 1; i <= 7; ++i) EXPECT_KX_INT(kx.call(i % 2 ? "kxStructBegin" : "kxUnionBegin"), 1) << i;
  EXPECT_KX_ERROR(kx.call("kxStructBegin"), 721);
  EXPECT_KX_ERROR(kx.call("kxUnionBegin"), 721);
  EXPECT_KX_INT(kx.call("kxFieldDef", {"char", "deep"}), 1);
  for (int i = 7; i >= 1; --i) EXPECT_KX_INT(kx.call(i % 2 ? "kxStructEnd" : "kxUnionEnd"), 1) << i;
  EXPECT_KX_INT(kx.call("kxFieldDef", {"int", "after"}), 1);
  EXPECT_KX_INT(kx.call("kxStructEnd"), 1);
  expectLayout(kx, "S", 8, 4, {{"deep", 0}, {"after", 4}});
}

}  // namespace
