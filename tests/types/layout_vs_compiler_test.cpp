// Structures declared twice, in C (laid out by this compiler under #pragma
// pack) and through the extender's commands: sizes, alignments, field
// offsets and field sizes must agree, the way users meet them.
#include <cstddef>
#include <string>
#include <vector>
#include "table_view.h"

namespace {

// The i686 Windows compiler aligns double to 8 inside structures (the
// Windows layout), unlike the System V i386 rule of 4; the first row
// relies on it.
struct DoubleCheck { char c; double d; };
static_assert(offsetof(DoubleCheck, d) == 8, "Windows layout of double in structures");

// Most wide fields follow a narrower one, so the packing decides their offsets: d0 after c0 lies
// at 1, 2, 4 or 8 under pack 1, 2, 4 or 8. MIX_ITEMS must keep the same order, because fields are
// compared by position.
#define MIX_FIELDS                                                                              \
  char c0; double d0; short s0; char c1; int i0; signed char i8; long l0; unsigned char u8;    \
  unsigned short u16; float f0; short i16; unsigned int u32; char c2; double d1;                \
  unsigned short us; unsigned long ul; int b; unsigned int ui; float f1; char c3; long l1;      \
  int i1; short s1; int i32; unsigned char u8b; unsigned short u16b; unsigned int u32b;         \
  char c4; char* p0; char c5; double* pd; char c6; void (*fp)(); char c7;

#pragma pack(push, 8)
// The unnamed levels let their members be named directly on the outer type, so offsetof counts
// from its start. Here the union lies at 8, z at 16, x at 18, y at 20 and w at 22, and the size is
// 24.
struct Nest8 { char a; union { int i; char b; double d; }; char z; struct { char x; short y; }; char w; };
#pragma pack(pop)

#pragma pack(push, 1)
struct Mix1 { MIX_FIELDS };
union Uni1 { char c[3]; double d; short s; };
struct Nest1 { char a; union { int i; char b; double d; }; char z; struct { char x; short y; }; char w; };
// Nest8 keeps its own layout of 24 bytes inside a packed structure; only its placement follows
// pack 1. p lies at 1, pad at 5 and n at 6, for a size of 54.
struct Arr1 { char c; struct Mix8* p; char pad; Nest8 n[2]; };
#pragma pack(pop)

#pragma pack(push, 2)
struct Mix2 { MIX_FIELDS };
union Uni2 { char c[3]; double d; short s; };
struct Nest2 { char a; union { int i; char b; double d; }; char z; struct { char x; short y; }; char w; };
struct Deep2 { char a; struct { char b; union { short c; struct { char d; double e; }; }; char f; }; char g; };
#pragma pack(pop)

#pragma pack(push, 4)
struct Mix4 { MIX_FIELDS };
union Uni4 { char c[3]; double d; short s; };
// Pack 4 limits the double to 4: b lies at 4, c and d at 8, e at 12, f at 20 and g at 24, for a
// size of 28.
struct Deep4 { char a; struct { char b; union { short c; struct { char d; double e; }; }; char f; }; char g; };
// Fields whose types were laid out under other packings. n1 has alignment 1 and lies at 1, n2 has
// 2 and lies at 16, and dc has 8 but is limited to 4 and lies at 36. Its inner offsets stay as
// they were, and the size is 52.
struct Inner8InPack4 { char c; Nest1 n1; Nest2 n2; char d; DoubleCheck dc; };
#pragma pack(pop)

#pragma pack(push, 8)
struct Mix8 { MIX_FIELDS };
union Uni8 { char c[3]; double d; short s; };
// The largest member has 5 bytes, but the alignment of the short rounds the size up to 6.
union Uni8b { char c[5]; short s; };
// The padding at the end of an inner level counts: f lies at 32, but g only at 40, after the inner
// structure is filled up to 32 bytes. The size is 48.
struct Deep8 { char a; struct { char b; union { short c; struct { char d; double e; }; }; char f; }; char g; };
// Points to its own type, so the commands must accept "Node8*" while Node8 is still being defined.
struct Node8 { char tag; Node8* next; double v; Node8* prev; };
struct Arr8 { char c; Mix8 m[3]; short s; Uni8 u[2]; char* names[4]; char z; };
// Both inner structures start where the union does, at 8: x and p share that offset, y lies at 16,
// q at 10, and z follows the 16-byte union at 24.
struct UnionOfStructs8 { char a; union { struct { char x; double y; }; struct { short p; char q[3]; }; int r; }; char z; };
#pragma pack(pop)

// One field, or "{", "}", "(", ")" for a nested level.
struct Item {
  const char* text;  // type text or level command
  const char* name;  // field name, null for a level command
  size_t offset;     // offset in the C structure
  size_t size;       // size of the C member
};

// One structure as the compiler laid it out, with the commands that declare it again. The items
// stand in declaration order, levels included.
struct Row {
  const char* name;  // C structure and extender type
  bool isUnion;      // outermost kind
  int pack;          // packing in effect
  size_t size;       // sizeof of the C structure
  size_t align;      // alignof of the C structure
  std::vector<Item> items;
};

// The text is the type as a script writes it, while offset and size come from the compiler, so a
// text that doesn't fit the C member shows up as a mismatch.
#define FLD(T, text, member) Item{text, #member, offsetof(T, member), sizeof(T::member)}
#define LVL(op) Item{op, nullptr, 0, 0}
#define ROW(T, pack, ...) Row{#T, false, pack, sizeof(T), alignof(T), {__VA_ARGS__}}
#define UROW(T, pack, ...) Row{#T, true, pack, sizeof(T), alignof(T), {__VA_ARGS__}}

// The type texts mix C names, sized names and Windows names, so many built-ins pass through the
// same layout rules.
#define MIX_ITEMS(T)                                                                            \
  FLD(T, "char", c0), FLD(T, "double", d0), FLD(T, "short", s0), FLD(T, "CHAR", c1),            \
  FLD(T, "int", i0), FLD(T, "__int8", i8), FLD(T, "long", l0), FLD(T, "BYTE", u8),             \
  FLD(T, "WORD", u16), FLD(T, "float", f0), FLD(T, "__int16", i16), FLD(T, "DWORD", u32),      \
  FLD(T, "char", c2), FLD(T, "DOUBLE", d1), FLD(T, "USHORT", us), FLD(T, "ULONG", ul),          \
  FLD(T, "BOOL", b), FLD(T, "UINT", ui), FLD(T, "FLOAT", f1), FLD(T, "char", c3),               \
  FLD(T, "LONG", l1), FLD(T, "INT", i1), FLD(T, "SHORT", s1), FLD(T, "__int32", i32),           \
  FLD(T, "__uint8", u8b), FLD(T, "__uint16", u16b), FLD(T, "__uint32", u32b),                   \
  FLD(T, "char", c4), FLD(T, "LPSTR", p0), FLD(T, "char", c5), FLD(T, "LPDOUBLE", pd),         \
  FLD(T, "char", c6), FLD(T, "FARPROC", fp), FLD(T, "char", c7)

#define UNI_ITEMS(T) FLD(T, "char[3]", c), FLD(T, "double", d), FLD(T, "short", s)

// Each level command stands where the C structure opens or closes an unnamed level; "(" is a union
// and "{" a structure.
#define NEST_ITEMS(T)                                                                           \
  FLD(T, "char", a), LVL("("), FLD(T, "int", i), FLD(T, "char", b), FLD(T, "double", d),        \
  LVL(")"), FLD(T, "char", z), LVL("{"), FLD(T, "char", x), FLD(T, "short", y), LVL("}"),       \
  FLD(T, "char", w)

#define DEEP_ITEMS(T)                                                                           \
  FLD(T, "char", a), LVL("{"), FLD(T, "char", b), LVL("("), FLD(T, "short", c), LVL("{"),       \
  FLD(T, "char", d), FLD(T, "double", e), LVL("}"), LVL(")"), FLD(T, "char", f), LVL("}"),      \
  FLD(T, "char", g)

// In declaration order: later rows use earlier ones as field types.
std::vector<Row> rows() {
  return {
      ROW(Mix1, 1, MIX_ITEMS(Mix1)),
      ROW(Mix2, 2, MIX_ITEMS(Mix2)),
      ROW(Mix4, 4, MIX_ITEMS(Mix4)),
      ROW(Mix8, 8, MIX_ITEMS(Mix8)),
      UROW(Uni1, 1, UNI_ITEMS(Uni1)),
      UROW(Uni2, 2, UNI_ITEMS(Uni2)),
      UROW(Uni4, 4, UNI_ITEMS(Uni4)),
      UROW(Uni8, 8, UNI_ITEMS(Uni8)),
      UROW(Uni8b, 8, FLD(Uni8b, "char[5]", c), FLD(Uni8b, "short", s)),
      ROW(Nest1, 1, NEST_ITEMS(Nest1)),
      ROW(Nest2, 2, NEST_ITEMS(Nest2)),
      ROW(Nest8, 8, NEST_ITEMS(Nest8)),
      ROW(Arr1, 1, FLD(Arr1, "char", c), FLD(Arr1, "Mix8*", p), FLD(Arr1, "char", pad),
          FLD(Arr1, "Nest8[2]", n)),
      ROW(Deep2, 2, DEEP_ITEMS(Deep2)),
      ROW(Deep4, 4, DEEP_ITEMS(Deep4)),
      ROW(Deep8, 8, DEEP_ITEMS(Deep8)),
      ROW(Inner8InPack4, 4, FLD(Inner8InPack4, "char", c), FLD(Inner8InPack4, "Nest1", n1),
          FLD(Inner8InPack4, "Nest2", n2), FLD(Inner8InPack4, "char", d),
          FLD(Inner8InPack4, "DoubleCheck", dc)),
      ROW(Node8, 8, FLD(Node8, "char", tag), FLD(Node8, "Node8*", next), FLD(Node8, "double", v),
          FLD(Node8, "Node8*", prev)),
      ROW(Arr8, 8, FLD(Arr8, "char", c), FLD(Arr8, "Mix8[3]", m), FLD(Arr8, "short", s),
          FLD(Arr8, "Uni8[2]", u), FLD(Arr8, "LPSTR[4]", names), FLD(Arr8, "char", z)),
      ROW(UnionOfStructs8, 8, FLD(UnionOfStructs8, "char", a), LVL("("), LVL("{"),
          FLD(UnionOfStructs8, "char", x), FLD(UnionOfStructs8, "double", y), LVL("}"), LVL("{"),
          FLD(UnionOfStructs8, "short", p), FLD(UnionOfStructs8, "char[3]", q), LVL("}"),
          FLD(UnionOfStructs8, "int", r), LVL(")"), FLD(UnionOfStructs8, "char", z)),
  };
}

// Declares a row through the commands, with its packing in effect.
void declareRow(KexalHost& kx, const Row& r) {
  // Set before the definition is opened, and for each row again, because the host is shared and
  // would otherwise keep the packing of the row before.
  ASSERT_TRUE(kx.call("kxControl", {1, r.pack}).ok());
  ASSERT_KX_ONE(kx.call(r.isUnion ? "kxUnionDef" : "kxStructDef", {r.name}));
  for (const Item& it : r.items) {
    std::string op = it.text;
    // Text that is none of the four level commands leaves this null and is taken as a field type.
    const char* command = op == "{" ? "kxStructBegin" : op == "}" ? "kxStructEnd"
                        : op == "(" ? "kxUnionBegin" : op == ")" ? "kxUnionEnd" : nullptr;
    if (command) ASSERT_KX_ONE(kx.call(command)) << op;
    else ASSERT_KX_ONE(kx.call("kxFieldDef", {it.text, it.name})) << it.name;
  }
  // The items close only the inner levels; the outermost is closed here, by the command that fits
  // its kind.
  ASSERT_KX_ONE(kx.call(r.isUnion ? "kxUnionEnd" : "kxStructEnd"));
}

TEST(LayoutVsCompiler, EveryRowAgrees) {
  KexalHost kx;
  // One host serves all rows, since a later row can name the type of an earlier one, as Arr1 does
  // with Nest8.
  kx.heap(65536, 2000);
  // DoubleCheck is a field type of one row.
  declareRow(kx, ROW(DoubleCheck, 8, FLD(DoubleCheck, "char", c), FLD(DoubleCheck, "double", d)));
  for (const Row& r : rows()) {
    SCOPED_TRACE(std::string(r.name) + ", pack " + std::to_string(r.pack));
    declareRow(kx, r);
    // Read again after each declaration, so that the snapshot holds the new type.
    TableView t = TableView::read(kx);
    const IdentEntry* s = t.named(r.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, r.size) << "size";
    EXPECT_EQ(s->align, r.align) << "alignment";
    // The fields of inner levels are expected in one flat list with the outer ones, with offsets
    // from the start of the outermost type.
    std::vector<const IdentEntry*> fields = t.fields(s);
    // Level commands have no name and make no field of their own, so they are left out before the
    // lists are matched by position.
    std::vector<const Item*> expected;
    for (const Item& it : r.items)
      if (it.name) expected.push_back(&it);
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(fields.size(), expected.size());
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_STREQ(fields[i]->name, expected[i]->name);
      EXPECT_EQ(fields[i]->offset, expected[i]->offset) << "offset of " << expected[i]->name;
      EXPECT_EQ(fields[i]->size, expected[i]->size) << "size of " << expected[i]->name;
    }
  }
}

}  // namespace
