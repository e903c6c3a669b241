// Structures, unions and type definitions through the nine commands, with
// layouts read back from the raw identifier table.
#include <string>
#include <vector>
#include "table_view.h"
#include "types/ident.h"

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
  // A failed ASSERT leaves only this helper, so the calling test carries on. Without it, a missing
  // type would mean reading through null below.
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, KIND_STRUCT);
  // The flags are compared for equality, so any extra bit on the type or on a field is a failure
  // too.
  EXPECT_EQ(s->flags, static_cast<uint32_t>(ENTRY_TYPE));
  EXPECT_EQ(s->size, size);
  EXPECT_EQ(s->align, align);
  std::vector<const IdentEntry*> f = t.fields(s);
  // The counts must agree before the loop, which indexes expected by the position of the actual
  // field.
  ASSERT_EQ(f.size(), expected.size());
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_STREQ(f[i]->name, expected[i].name);
    EXPECT_EQ(f[i]->offset, expected[i].offset) << expected[i].name;
    EXPECT_EQ(f[i]->flags, static_cast<uint32_t>(ENTRY_FIELD));
    // Fields are linked backwards as well: the first has no predecessor, and each later one must
    // lead to the field just before it.
    EXPECT_EQ(t.at(f[i]->prev), i ? f[i - 1] : nullptr) << "prev of " << expected[i].name;
  }
}

// A structure "S" declared by steps, and the layout it must get.
struct LayoutRow {
  const char* label;         // names the row in a failure
  std::vector<Step> steps;   // declaration of S
  uint32_t size;             // expected size of S
  uint16_t align;            // expected alignment of S
  std::vector<FieldAt> fields;  // expected field offsets
};

// Declares each row's structure in a fresh heap and checks its layout.
template <size_t N>
void expectLayouts(const LayoutRow (&rows)[N]) {
  // A new host for each row keeps the pack setting and the name S of one row from reaching the
  // next.
  for (const LayoutRow& r : rows) {
    SCOPED_TRACE(r.label);
    KexalHost kx;
    kx.heap();
    declare(kx, r.steps);
    expectLayout(kx, "S", r.size, r.align, r.fields);
  }
}

TEST(Struct, WorkedLayouts) {
  // With pack 8, d moves from 1 to 8 and s sits at 16; the end at 18 is rounded to 24, a multiple
  // of the alignment 8. Pack 4 puts d at 4 and s at 12, and 14 becomes 16. The union is as long as
  // its largest member, 3, rounded to 4 for the short. In the nested union, i needs alignment 4,
  // so the whole level starts at 4 and z follows at 8.
  const LayoutRow rows[] = {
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
  expectLayouts(rows);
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
  // The nested structure and union each hold one int, so b follows at 4 and c at 8, and the size
  // is 12.
  expectLayout(kx, "S", 12, 4, {{"a", 0}, {"b", 4}, {"c", 8}});
}

TEST(Struct, EveryCommandNeedsTheHeap) {
  // No heap is created here. The end commands would give 707 or 722 on a heap without a
  // definition, so 709 shows that the heap is checked first.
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
  // With nothing open, kxUnionEnd answers 722, while the other structure commands answer 707.
  EXPECT_KX_ERROR(kx.call("kxUnionEnd"), 722);
  EXPECT_KX_ERROR(kx.call("kxStructEnd"), 707);
  EXPECT_KX_ERROR(kx.call("kxUnionBegin"), 707);
  EXPECT_KX_ERROR(kx.call("kxStructBegin"), 707);
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"int", "a"}), 707);
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"nope", "a"}), 701) << "the type text is read first";
  EXPECT_KX_INT(kx.call("kxUnionDef", {"U"}), 1);
  EXPECT_KX_ERROR(kx.call("kxStructEnd"), 707) << "a union level";
  // Only one named definition can be open at a time; a second one gives 723 whatever its kind.
  EXPECT_KX_ERROR(kx.call("kxStructDef", {"V"}), 723);
  EXPECT_KX_ERROR(kx.call("kxUnionDef", {"V"}), 723);
  EXPECT_KX_INT(kx.call("kxStructBegin"), 1);
  // The innermost level decides which end command fits, even though the outermost type is a union.
  EXPECT_KX_ERROR(kx.call("kxUnionEnd"), 722) << "a structure level";
  EXPECT_KX_INT(kx.call("kxStructEnd"), 1);
  EXPECT_KX_INT(kx.call("kxUnionEnd"), 1);
  // The refused definitions of V must not have left an entry behind.
  EXPECT_KX_INT(kx.call("kxIsDefined", {"V"}), 0);
}

TEST(Struct, NestingStopsAtLevelSeven) {
  KexalHost kx;
  kx.heap();
  declare(kx, {St("S")});
  // S itself is level 0, so seven nested levels fit. Odd levels are structures and even ones
  // unions.
  for (int i = 1; i <= 7; ++i) EXPECT_KX_INT(kx.call(i % 2 ? "kxStructBegin" : "kxUnionBegin"), 1) << i;
  EXPECT_KX_ERROR(kx.call("kxStructBegin"), 721);
  EXPECT_KX_ERROR(kx.call("kxUnionBegin"), 721);
  // The two refusals must leave the level unchanged, or this field and the end commands below
  // would meet the wrong level.
  EXPECT_KX_INT(kx.call("kxFieldDef", {"char", "deep"}), 1);
  // Levels close from the inside out, each with the end command of its own kind; a mismatch would
  // give 707 or 722.
  for (int i = 7; i >= 1; --i) EXPECT_KX_INT(kx.call(i % 2 ? "kxStructEnd" : "kxUnionEnd"), 1) << i;
  EXPECT_KX_INT(kx.call("kxFieldDef", {"int", "after"}), 1);
  EXPECT_KX_INT(kx.call("kxStructEnd"), 1);
  // The seven levels together hold one char and take one byte, so "after" is aligned from 1 to 4.
  expectLayout(kx, "S", 8, 4, {{"deep", 0}, {"after", 4}});
}

TEST(Struct, ForwardDeclarationThroughAnEmptyStructure) {
  KexalHost kx;
  kx.heap();
  // An empty definition serves as a forward declaration. PNODE and LIST take pointers to NODE
  // before it has any fields.
  declare(kx, {St("NODE"), Op("}"), Td("NODE*", "PNODE"), St("LIST"), Fd("PNODE", "head"),
               Fd("NODE*", "tail"), Op("}")});
  int countBefore = kx.intOf("kxInfo", {2});
  // Pointers made earlier hold the entry itself as their target, so completing NODE must fill in
  // that entry and not add another.
  EXPECT_KX_INT(kx.call("kxStructDef", {"NODE"}), 1) << "completes the declared entry";
  EXPECT_EQ(kx.intOf("kxInfo", {2}), countBefore) << "no new entry";
  declare(kx, {Fd("int", "value"), Fd("NODE*", "next"), Op("}")});
  EXPECT_KX_ERROR(kx.call("kxStructDef", {"NODE"}), 711) << "now it has fields";
  EXPECT_KX_ERROR(kx.call("kxUnionDef", {"NODE"}), 711);
  expectLayout(kx, "NODE", 8, 4, {{"value", 0}, {"next", 4}});
  TableView t = TableView::read(kx);
  const IdentEntry* node = t.named("NODE");
  EXPECT_EQ(t.at(t.named("PNODE")->target), node) << "the early pointer sees the completed type";
  EXPECT_EQ(t.at(t.fields(t.named("LIST"))[1]->target), node);
  EXPECT_EQ(t.at(t.fields(node)[1]->target), node);
}

TEST(Struct, SelfReference) {
  KexalHost kx;
  kx.heap();
  declare(kx, {St("NODE"), Fd("int", "v")});
  EXPECT_KX_INT(kx.call("kxFieldDef", {"NODE*", "next"}), 1);
  // A pointer to the open type has a known size, but a copy or an array of it would need the size
  // still being worked out, hence 724.
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"NODE", "copy"}), 724);
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"NODE[2]", "copies"}), 724);
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"NODE", "N2"}), 724);
  EXPECT_KX_INT(kx.call("kxTypeDef", {"NODE*", "PN"}), 1) << "during the definition";
  EXPECT_KX_INT(kx.call("kxIsDefined", {"NODE"}), 1);
  ASSERT_KX_ONE(kx.call("kxStructEnd"));
  // The refused fields took no space: v and next alone make 8 bytes.
  expectLayout(kx, "NODE", 8, 4, {{"v", 0}, {"next", 4}});
}

TEST(Struct, TakenNames) {
  KexalHost kx;
  kx.heap();
  declare(kx, {St("S"), Fd("int", "a"), Op("}"), Td("int", "T")});
  // Built-in names, a structure and a type definition are all taken alike, for structures and
  // unions.
  for (const char* name : {"DWORD", "int", "LPSTR", "S", "T"}) {
    EXPECT_KX_ERROR(kx.call("kxStructDef", {name}), 711) << name;
    EXPECT_KX_ERROR(kx.call("kxUnionDef", {name}), 711) << name;
  }
  // Names are checked before anything is opened: empty gives 702, a leading digit 703 and 32
  // characters 710.
  for (auto& r : std::vector<std::pair<std::string, int>>{{"", 702}, {"1S", 703},
                                                          {std::string(32, 'S'), 710}}) {
    EXPECT_KX_ERROR(kx.call("kxStructDef", {r.first}), r.second) << r.first;
    EXPECT_KX_ERROR(kx.call("kxUnionDef", {r.first}), r.second) << r.first;
  }
  EXPECT_EQ(instanceOf(kx)->def.entry, nullptr) << "no definition began";
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"int", "x"}), 707);
}

TEST(Struct, DuplicateFieldsAndFieldNamedLikeTypes) {
  KexalHost kx;
  kx.heap();
  declare(kx, {St("S"), Fd("char", "a"), Fd("int", "a"), Fd("short", "DWORD"), Fd("char", "S"),
               Op("}")});
  // Both fields named a are kept, each with its own offset. S ends at 11 and is rounded to 12.
  expectLayout(kx, "S", 12, 4, {{"a", 0}, {"a", 4}, {"DWORD", 8}, {"S", 10}});
  EXPECT_KX_INT(kx.call("kxIsDefined", {"a"}), 0) << "fields are not found";
}

TEST(Struct, PackChangesOnlyLaterFields) {
  KexalHost kx;
  kx.heap();
  declare(kx, {St("S"), Fd("char", "c"), Fd("double", "d"), Pk(2), Fd("char", "e"),
               Fd("double", "f"), Pk(8), Fd("char", "g"), Fd("double", "h"), Op("}")});
  // Under pack 2, f moves only from 17 to 18. Back at pack 8, h moves from 27 to 32, and the
  // structure keeps the largest field alignment, 8, which gives 40 bytes.
  expectLayout(kx, "S", 40, 8, {{"c", 0}, {"d", 8}, {"e", 16}, {"f", 18}, {"g", 26}, {"h", 32}});
  TableView t = TableView::read(kx);
  std::vector<const IdentEntry*> f = t.fields(t.named("S"));
  // Each field stores its own alignment, capped by the pack in force when it was added: the double
  // f gets 2, while d and h get 8.
  const uint16_t aligns[] = {1, 8, 1, 2, 1, 8};
  for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i]->align, aligns[i]) << f[i]->name;
}

// A failed field leaves the running offset where it was.
TEST(Struct, FailedFieldKeepsTheOffset) {
  KexalHost kx;
  kx.heap();
  declare(kx, {St("S"), Fd("char", "c")});
  ExtenderInstance* inst = instanceOf(kx);
  for (auto& r : std::vector<std::pair<std::string, int>>{
           {"bad-name", 703}, {"", 702}, {std::string(32, 'x'), 710}}) {
    // The type is valid and only the name fails. Had padding for the double been applied first,
    // the offset would have moved from 1 to 8.
    EXPECT_KX_ERROR(kx.call("kxFieldDef", {"double", r.first}), r.second) << r.first;
    EXPECT_EQ(inst->def.offset[0], 1);
    EXPECT_EQ(inst->def.align[0], 1);
    EXPECT_EQ(inst->def.size[0], 1);
  }
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"nope", "d"}), 701);
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"int[0]", "d"}), 706);
  declare(kx, {Fd("char", "z"), Op("}")});
  expectLayout(kx, "S", 2, 1, {{"c", 0}, {"z", 1}});
}

TEST(Struct, IsDefined) {
  KexalHost kx;
  kx.heap();
  // S is left open on purpose: a type counts as defined from its first command on. Its fields do
  // not count, and malformed names answer 0 and not an error.
  declare(kx, {St("S"), Fd("int", "field")});
  struct { const char* name; int defined; } rows[] = {
      {"S", 1}, {"int", 1}, {"FARPROC", 1}, {"field", 0}, {"", 0}, {"s", 0}, {"9 x", 0},
  };
  for (auto& r : rows) EXPECT_KX_INT(kx.call("kxIsDefined", {r.name}), r.defined) << r.name;
}

TEST(Struct, TypeDefOfAStructureSharesItsFields) {
  KexalHost kx;
  kx.heap();
  declare(kx, {St("S"), Fd("char", "c"), Fd("double", "d"), Op("}"), Td("S", "T"), Td("S[3]", "A"),
               Td("S*", "P")});
  TableView t = TableView::read(kx);
  const IdentEntry* s = t.named("S");
  const IdentEntry* td = t.named("T");
  EXPECT_EQ(td->kind, KIND_STRUCT);
  EXPECT_EQ(td->size, 16u);
  EXPECT_EQ(td->align, 8);
  // T has its own entry but leads to the same field list as S. The array A and the pointer P below
  // lead to the entry of S instead.
  EXPECT_EQ(td->target, s->target);
  EXPECT_EQ(t.named("A")->size, 48u);
  EXPECT_EQ(t.at(t.named("A")->target), s);
  EXPECT_EQ(t.at(t.named("P")->target), s);
}

// Layouts that need the nested levels: offsets become relative to the
// outermost type when a level ends, and a level's size is rounded to its
// alignment.
TEST(Struct, NestedLayouts) {
  // In "three levels" the innermost structure is 16 bytes with alignment 8. The level around it
  // holds b at 0, the union at 8 and f at 24, 25 bytes rounded to 32. Placed at 8 in S, it puts e
  // at 8 + 8 + 8 = 24, f at 32 and g at 40; the end at 41 becomes 48. Empty levels take no space
  // and add no alignment.
  const LayoutRow rows[] = {
      {"struct in struct",
       {St("S"), Fd("char", "a"), Op("{"), Fd("char", "b"), Fd("int", "c"), Op("}"), Fd("char", "d"),
        Op("}")},
       16, 4, {{"a", 0}, {"b", 4}, {"c", 8}, {"d", 12}}},
      {"union in union",
       {Un("S"), Fd("char", "a"), Op("("), Fd("double", "b"), Fd("char[9]", "c"), Op(")"), Op(")")},
       16, 8, {{"a", 0}, {"b", 0}, {"c", 0}}},
      {"struct in union",
       {Un("S"), Fd("short", "a"), Op("{"), Fd("char", "b"), Fd("int", "c"), Op("}"), Op(")")},
       8, 4, {{"a", 0}, {"b", 0}, {"c", 4}}},
      {"three levels",
       {St("S"), Fd("char", "a"), Op("{"), Fd("char", "b"), Op("("), Fd("short", "c"), Op("{"),
        Fd("char", "d"), Fd("double", "e"), Op("}"), Op(")"), Fd("char", "f"), Op("}"),
        Fd("char", "g"), Op("}")},
       48, 8, {{"a", 0}, {"b", 8}, {"c", 16}, {"d", 16}, {"e", 24}, {"f", 32}, {"g", 40}}},
      {"empty nested levels",
       {St("S"), Fd("char", "a"), Op("{"), Op("}"), Op("("), Op(")"), Fd("char", "b"), Op("}")},
       2, 1, {{"a", 0}, {"b", 1}}},
      {"nested first",
       {St("S"), Op("("), Fd("int", "i"), Fd("char", "c"), Op(")"), Fd("char", "z"), Op("}")},
       8, 4, {{"i", 0}, {"c", 0}, {"z", 4}}},
      {"pack 2 nested",
       {Pk(2), St("S"), Fd("char", "a"), Op("{"), Fd("char", "b"), Fd("double", "c"), Op("}"),
        Fd("char", "d"), Op("}")},
       14, 2, {{"a", 0}, {"b", 2}, {"c", 4}, {"d", 12}}},
  };
  expectLayouts(rows);
}

// Layouts past 2 GB are refused, where the field is added or where its
// level ends, and the definition stays as it was.
TEST(Struct, OversizedLayouts) {
  {
    KexalHost kx;
    kx.heap();
    declare(kx, {St("S"), Fd("char[0x7FFFFFFE]", "big")});
    // The short would end at 0x80000000, one past the limit of 0x7FFFFFFF. The char after it still
    // fits exactly.
    EXPECT_KX_ERROR(kx.call("kxFieldDef", {"short", "s"}), 706);
    EXPECT_KX_INT(kx.call("kxFieldDef", {"char", "c"}), 1) << "ends at the limit";
    EXPECT_KX_ERROR(kx.call("kxFieldDef", {"char", "d"}), 706);
    EXPECT_KX_INT(kx.call("kxStructEnd"), 1);
    expectLayout(kx, "S", 0x7FFFFFFF, 1, {{"big", 0}, {"c", 0x7FFFFFFE}});
  }
  {
    KexalHost kx;
    kx.heap();
    // The fields end at 2 + 0x7FFFFFFD = 0x7FFFFFFF and are accepted. Only rounding the total up
    // to a multiple of 2 passes the limit, so the error comes at the end command.
    declare(kx, {St("T"), Fd("short", "s"), Fd("char[0x7FFFFFFD]", "big")});
    EXPECT_KX_ERROR(kx.call("kxStructEnd"), 706) << "rounding to 2 passes the limit";
    EXPECT_NE(instanceOf(kx)->def.entry, nullptr) << "the definition stays open";
    // The size reaches the table only when the definition ends successfully.
    EXPECT_EQ(TableView::read(kx).named("T")->size, 0u);
  }
  {
    KexalHost kx;
    kx.heap();
    // On its own the nested level is exactly at the limit; placed behind a, at offset 1, it passes
    // it.
    declare(kx, {St("U"), Fd("char", "a"), Op("{"), Fd("char[0x7FFFFFFF]", "w")});
    EXPECT_KX_ERROR(kx.call("kxStructEnd"), 706) << "the nested level does not fit";
    // The failed end must not have closed the nested level.
    EXPECT_EQ(instanceOf(kx)->def.level, 1);
    EXPECT_EQ(TableView::read(kx).entries.back().offset, 0u) << "nothing shifted";
  }
}

// A pop cannot cut a definition in progress; a definition completed after
// the push goes back to an empty declaration at the pop.
TEST(Struct, StatePopAndDefinitions) {
  KexalHost kx;
  kx.heap();
  ExtenderInstance* inst = instanceOf(kx);
  ASSERT_KX_ONE(kx.call("kxStatePush"));
  declare(kx, {St("S"), Fd("int", "a")});
  // S is open, so the pop is refused and nothing is undone; the definition can go on and be
  // finished.
  EXPECT_KX_ERROR(kx.call("kxStatePop"), 723);
  EXPECT_EQ(inst->states.depth, 1) << "the state stays saved";
  declare(kx, {Fd("int", "b"), Op("}")});
  ASSERT_KX_ONE(kx.call("kxStatePop"));
  // S was created wholly after the push, so the second pop removes its entry altogether.
  EXPECT_KX_INT(kx.call("kxIsDefined", {"S"}), 0);

  // Declared empty before the push, completed after it.
  declare(kx, {St("E"), Op("}"), Td("E*", "PE")});
  ASSERT_KX_ONE(kx.call("kxStatePush"));
  declare(kx, {St("E"), Fd("int", "a"), Fd("int", "b"), Op("}")});
  expectLayout(kx, "E", 8, 4, {{"a", 0}, {"b", 4}});
  ASSERT_KX_ONE(kx.call("kxStatePop"));
  // The entry of E is older than the push and stays, but its fields are gone, so size and
  // alignment return to those of an empty structure.
  expectLayout(kx, "E", 0, 1, {});
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"E", "X"}), 724);
  // Emptied in this way, E can be completed again, even with different fields.
  declare(kx, {St("E"), Fd("double", "d"), Op("}")});
  expectLayout(kx, "E", 8, 8, {{"d", 0}});

  // Begun before the push, completed after it: its size counted fields that
  // are gone, so it goes back to empty as well.
  declare(kx, {St("F"), Fd("int", "a")});
  ASSERT_KX_ONE(kx.call("kxStatePush"));
  // The nested level and b come after the push, while a came before it.
  declare(kx, {Op("{"), Fd("int", "b"), Op("}"), Op("}")});
  ASSERT_KX_ONE(kx.call("kxStatePop"));
  expectLayout(kx, "F", 0, 1, {});
  TableView t = TableView::read(kx);
  // No entry left after the pop may still lead to one that was dropped, so each field link and
  // target must fall inside the table.
  for (const IdentEntry& e : t.entries) {
    // Only field links and targets are read; other link bytes may be stale.
    if ((e.flags & ENTRY_FIELD) && e.next)
      EXPECT_LT(t.indexOf(e.next), static_cast<int>(t.entries.size())) << e.name;
    if (e.kind >= KIND_STRUCT && e.target)
      EXPECT_LT(t.indexOf(e.target), static_cast<int>(t.entries.size())) << e.name;
  }
  declare(kx, {St("F"), Fd("char", "c"), Op("}")});
  expectLayout(kx, "F", 1, 1, {{"c", 0}});
  // PE was defined before the push, so its target must still be the entry of E after all the
  // undoing.
  EXPECT_EQ(t.at(t.named("PE")->target), t.named("E"));
}

TEST(Struct, NewHeapEndsADefinition) {
  KexalHost kx;
  kx.heap();
  // The heap is destroyed with both S and a nested level open.
  declare(kx, {St("S"), Op("{"), Fd("int", "a")});
  ASSERT_KX_ONE(kx.call("kxHeapDestroy"));
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"int", "b"}), 709);
  kx.heap();
  // A new heap starts with no open definition, so the field belongs nowhere and gives 707. The
  // name S is free again as well.
  EXPECT_KX_ERROR(kx.call("kxFieldDef", {"int", "b"}), 707);
  EXPECT_KX_ERROR(kx.call("kxStructEnd"), 707);
  EXPECT_KX_INT(kx.call("kxStructDef", {"S"}), 1);
}

}  // namespace
