// The identifier table as scripts see it: the raw 64-byte entries of the
// built-in types, the checks of new names, capacity, and handles.
#include <cstring>
#include <string>
#include <vector>
#include "table_view.h"
#include "literal_text.h"

namespace {

// Runs the extender's type commands through a KexalHost and checks both their answers and the raw
// identifier entries behind them, read through TableView or instanceOf. The tests here each make
// their own host and call heap before they look at the table, because the 40 built-ins that every
// later index and serial is counted from are expected right after that call. A handle joins a
// serial in the upper 16 bits with the entry's index in the lower 16, so handleOf(40, 40) is
// 0x00280028. The last test runs random commands and compares every successful state pop with a
// slow model, forgetByFullScan.
uint32_t handleOf(int serial, int index) {
  return (static_cast<uint32_t>(serial) << 16) | static_cast<uint32_t>(index);
}

// What one built-in must look like. Alignment has no column because expectBuiltins requires it to
// equal the size.
struct Builtin {
  const char* name;
  uint16_t kind;
  uint32_t size;
  int target;  // index of the target entry, -1 for none
};

// The position of a row is its index in the table, and the targets are such positions, so moving
// or inserting a row means renumbering them. LPSTR is row 25 and targets row 12, CHAR; FARPROC
// targets row 17, BYTE.
const Builtin kBuiltins[] = {
    {"char", KIND_CHAR, 1, -1},        {"__int8", KIND_SIGNED, 1, -1},
    {"short", KIND_SIGNED, 2, -1},     {"__int16", KIND_SIGNED, 2, -1},
    {"int", KIND_SIGNED, 4, -1},       {"__int32", KIND_SIGNED, 4, -1},
    {"long", KIND_SIGNED, 4, -1},      {"__uint8", KIND_UNSIGNED, 1, -1},
    {"__uint16", KIND_UNSIGNED, 2, -1}, {"__uint32", KIND_UNSIGNED, 4, -1},
    {"float", KIND_FLOAT, 4, -1},      {"double", KIND_FLOAT, 8, -1},
    {"CHAR", KIND_CHAR, 1, -1},        {"SHORT", KIND_SIGNED, 2, -1},
    {"INT", KIND_SIGNED, 4, -1},       {"BOOL", KIND_SIGNED, 4, -1},
    {"LONG", KIND_SIGNED, 4, -1},      {"BYTE", KIND_UNSIGNED, 1, -1},
    {"USHORT", KIND_UNSIGNED, 2, -1},  {"WORD", KIND_UNSIGNED, 2, -1},
    {"UINT", KIND_UNSIGNED, 4, -1},    {"ULONG", KIND_UNSIGNED, 4, -1},
    {"DWORD", KIND_UNSIGNED, 4, -1},   {"FLOAT", KIND_FLOAT, 4, -1},
    {"DOUBLE", KIND_FLOAT, 8, -1},     {"LPSTR", KIND_POINTER, 4, 12},
    {"LPCHAR", KIND_POINTER, 4, 12},   {"LPSHORT", KIND_POINTER, 4, 13},
    {"LPINT", KIND_POINTER, 4, 14},    {"LPBOOL", KIND_POINTER, 4, 15},
    {"LPLONG", KIND_POINTER, 4, 16},   {"LPBYTE", KIND_POINTER, 4, 17},
    {"LPUSHORT", KIND_POINTER, 4, 18}, {"LPWORD", KIND_POINTER, 4, 19},
    {"LPUINT", KIND_POINTER, 4, 20},   {"LPULONG", KIND_POINTER, 4, 21},
    {"LPDWORD", KIND_POINTER, 4, 22},  {"LPFLOAT", KIND_POINTER, 4, 23},
    {"LPDOUBLE", KIND_POINTER, 4, 24}, {"FARPROC", KIND_POINTER, 4, 17},
};

// Every built-in entry, byte for byte where the layout fixes the bytes.
void expectBuiltins(KexalHost& kx, int firstSerial) {
  TableView t = TableView::read(kx);
  // Fatal, because the loop below indexes 40 entries without a further check.
  ASSERT_EQ(t.entries.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    const Builtin& b = kBuiltins[i];
    const IdentEntry& e = t.entries[static_cast<size_t>(i)];
    SCOPED_TRACE(b.name);
    EXPECT_STREQ(e.name, b.name);
    EXPECT_EQ(e.flags, static_cast<uint32_t>(ENTRY_TYPE));
    EXPECT_EQ(e.kind, b.kind);
    EXPECT_EQ(e.size, b.size);
    EXPECT_EQ(e.align, b.size) << "alignment of a built-in is its size";
    EXPECT_EQ(e.offset, 0u);
    // Targets are compared as indexes, since the table's address differs from run to run.
    EXPECT_EQ(t.indexOf(e.target), b.target);
    EXPECT_EQ(e.next, nullptr);
    EXPECT_EQ(e.prev, nullptr);
    // Serial and index advance together but start apart after a second heap: with firstSerial 41,
    // entry 4 has serial 45.
    EXPECT_EQ(e.handle, handleOf(firstSerial + i, i));
  }
  ExtenderInstance* inst = instanceOf(kx);
  // The instance keeps direct pointers to two built-ins; 0 and 25 are the positions of char and
  // LPSTR in kBuiltins.
  EXPECT_EQ(inst->charEntry, &inst->identTable[0]);
  EXPECT_EQ(inst->lpstrEntry, &inst->identTable[25]);
}

TEST(Ident, BuiltinsInOrder) {
  KexalHost kx;
  kx.heap();
  expectBuiltins(kx, 0);
  EXPECT_EQ(kx.intOf("kxInfo", {2}), 40);
}

TEST(Ident, RawBytesOfAnEntry) {
  KexalHost kx;
  kx.heap();
  ASSERT_TRUE(kx.call("kxTypeDef", {"LPDWORD", "PD"}).ok());
  // Room for the 40 built-ins and PD, plus 8 guard bytes that must keep their 'X'.
  unsigned char raw[41 * 64 + 8];
  std::memset(raw, 'X', sizeof raw);
  ASSERT_KX_ONE(kx.call("kxGetIDMem", {reinterpret_cast<int>(raw), 41 * 64}));
  EXPECT_EQ(raw[41 * 64], 'X') << "nothing past the count";
  const unsigned char* e = raw + 40 * 64;
  auto u32 = [&](int at) { uint32_t v; std::memcpy(&v, e + at, 4); return v; };
  auto u16 = [&](int at) { uint16_t v; std::memcpy(&v, e + at, 2); return v; };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e)), "PD");
  // "PD" and its terminator take bytes 0 to 2, so the rest of the 32-byte name field starts at 3.
  for (int i = 3; i < 32; ++i) EXPECT_EQ(e[i], 0) << "fresh slot, byte " << i;
  EXPECT_EQ(u32(32), 1u) << "flags";
  EXPECT_EQ(u16(36), 6) << "kind";
  EXPECT_EQ(u16(38), 4) << "align";
  EXPECT_EQ(u32(40), 4u) << "size";
  EXPECT_EQ(u32(44), 0u) << "offset";
  // u32 counts from entry 40, so 40 * 64 is taken off to reach entry 25. The target stored there
  // is the address of entry 12, and 12 entries less gives the start of the table.
  uint32_t base = u32(25 * 64 + 48 - 40 * 64) - 12 * 64;  // LPSTR points at CHAR
  // The new name takes over the pointer's own target, entry 22, and does not point at the LPDWORD
  // entry it was defined from.
  EXPECT_EQ(u32(48), base + 22 * 64) << "target: the DWORD entry";
  EXPECT_EQ(u32(52), 0u);
  EXPECT_EQ(u32(56), 0u);
  EXPECT_EQ(u32(60), handleOf(40, 40));
  EXPECT_EQ(base, reinterpret_cast<uint32_t>(instanceOf(kx)->identTable));
}

TEST(Ident, NamesAreCaseSensitive) {
  KexalHost kx;
  kx.heap();
  TableView t = TableView::read(kx);
  EXPECT_NE(t.named("int"), t.named("INT"));
  EXPECT_KX_INT(kx.call("kxIsDefined", {"int"}), 1);
  EXPECT_KX_INT(kx.call("kxIsDefined", {"INT"}), 1);
  EXPECT_KX_INT(kx.call("kxIsDefined", {"Int"}), 0);
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"Int", "X"}), 701);
}

// Each row names a type (kxTypeDef) and a field (kxFieldDef) with the name.
TEST(Ident, NameRules) {
  std::string name31(31, 'a'), name32(32, 'a');
  // A code of 0 means the name is accepted. Names already taken by a type are refused with 711 for
  // a type but accepted for a field.
  struct { std::string name; int typeCode, fieldCode; } rows[] = {
      {name31, 0, 0},       {"_", 0, 0},         {"a_9Z", 0, 0},   {"_1", 0, 0},
      {name32, 710, 710},   {name32 + "-", 710, 710}, {"", 702, 702},
      {"9a", 703, 703},     {"a-b", 703, 703},   {"a b", 703, 703}, {" a", 703, 703},
      {"a\xe9", 703, 703},  {"DWORD", 711, 0},   {"int", 711, 0},
  };
  for (auto& r : rows) {
    SCOPED_TRACE("name '" + r.name + "'");
    // A new host for each row keeps the entry count below exact and the names of earlier rows out
    // of the way.
    KexalHost kx;
    kx.heap();
    Outcome t = kx.call("kxTypeDef", {"int", r.name});
    if (r.typeCode) EXPECT_KX_ERROR(t, r.typeCode);
    else EXPECT_KX_INT(t, 1);
    ASSERT_TRUE(kx.call("kxStructDef", {"S"}).ok());
    Outcome f = kx.call("kxFieldDef", {"int", r.name});
    if (r.fieldCode) EXPECT_KX_ERROR(f, r.fieldCode);
    else EXPECT_KX_INT(f, 1);
    int added = (r.typeCode ? 0 : 1) + (r.fieldCode ? 0 : 1);
    // The 41 are the built-ins and S. A name accepted twice gives 43, "DWORD" gives 42 because
    // only the field is added, and "9a" leaves 41.
    EXPECT_EQ(kx.intOf("kxInfo", {2}), 41 + added) << "a refused name adds nothing";
  }
}

TEST(Ident, DuplicateTypeNames) {
  KexalHost kx;
  kx.heap();
  EXPECT_KX_INT(kx.call("kxTypeDef", {"int", "T"}), 1);
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", "T"}), 711);
  EXPECT_KX_ERROR(kx.call("kxStructDef", {"T"}), 711);
  ASSERT_TRUE(kx.call("kxStructDef", {"S"}).ok());
  EXPECT_KX_INT(kx.call("kxFieldDef", {"int", "T"}), 1) << "fields share names freely";
  EXPECT_KX_INT(kx.call("kxFieldDef", {"int", "T"}), 1);
  // S has not been ended at this point, yet its name is already taken.
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", "S"}), 711) << "a structure being defined";
}

// With room for 100 entries, 60 fit after the built-ins.
TEST(Ident, CapacityAndTheOrderOfChecks) {
  KexalHost kx;
  kx.heap(4096, 100);
  for (int i = 0; i < 60; ++i) ASSERT_KX_ONE(kx.call("kxTypeDef", {"int", "T" + std::to_string(i)}));
  EXPECT_EQ(kx.intOf("kxInfo", {2}), 100);
  // Taken after the table is full, to show below that the refused additions leave it alone.
  uint32_t serial = instanceOf(kx)->identSerial;
  // A full table answers 712 before it looks at the name.
  for (const char* name : {"T60", "", "9", "T0", "int"})
    EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", name}), 712) << name;
  EXPECT_KX_ERROR(kx.call("kxStructDef", {"S"}), 712);
  EXPECT_EQ(instanceOf(kx)->identSerial, serial) << "a failed addition uses no serial";
  // The table is still full here, so 701 instead of 712 shows that the type is resolved before the
  // capacity check.
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"nope", "T60"}), 701) << "the type text is read first";
}

// Too long before invalid characters, invalid before taken (in a fresh table).
TEST(Ident, CodesOfOneName) {
  KexalHost kx;
  kx.heap();
  // Breaks the length rule and the character rule at once, so the code shows which is checked
  // first.
  std::string longBad = std::string(32, '-');
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", longBad}), 710);
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", "-"}), 703);
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", ""}), 702);
  // identSerial holds the next serial in its upper half. The built-ins used 0 to 39, and the three
  // refusals used none.
  EXPECT_EQ(instanceOf(kx)->identSerial, 40u << 16);
}

TEST(Ident, SerialsContinueAcrossHeaps) {
  KexalHost kx;
  kx.heap();
  ASSERT_KX_ONE(kx.call("kxTypeDef", {"int", "T"}));
  ExtenderInstance* inst = instanceOf(kx);
  // Entry 4 is int, with serial 4 in this first table.
  uint32_t oldInt = TableView::read(kx).entries[4].handle;
  ASSERT_KX_ONE(kx.call("kxHeapDestroy"));
  EXPECT_EQ(inst->identTable, nullptr);
  EXPECT_EQ(inst->identSerial, 41u << 16) << "the serial survives the table";
  kx.heap();
  // Serials 0 to 40 went to the first built-ins and T, so the new table starts at 41.
  expectBuiltins(kx, 41);
  // Index 4 is int again in the new table, but its serial is now 45, so only the serial half can
  // tell the old handle from the new one.
  EXPECT_KX_ERROR(kx.call("kxPtr", {literalOf(64, oldInt)}), 701) << "the old handle is stale";
  EXPECT_KX_INT(kx.call("kxIsDefined", {"T"}), 0);
}

// The serial wraps at 65536 entries; the index half stays exact.
TEST(Ident, SerialWraps) {
  KexalHost kx;
  kx.heap(4096, 100);
  ExtenderInstance* inst = instanceOf(kx);
  // The state is saved with just the built-ins present, so each pop drops the 60 types of a round
  // and their names can be defined again.
  ASSERT_KX_ONE(kx.call("kxStatePush"));
  for (int round = 0; round < 1092; ++round) {  // 1092 * 60 + 40 > 65536
    for (int i = 0; i < 60; ++i)
      ASSERT_TRUE(kx.call("kxTypeDef", {"int", "T" + std::to_string(i)}).ok());
    ASSERT_KX_ONE(kx.call("kxStatePop"));
    ASSERT_KX_ONE(kx.call("kxStatePush"));
  }
  ASSERT_TRUE(kx.call("kxTypeDef", {"int", "Last"}).ok());
  // 40 + 1092 * 60 is 65560, which wraps to 24, so the handle of Last is 0x00180028.
  uint32_t serial = (40u + 1092u * 60u) & 0xFFFF;
  EXPECT_EQ(TableView::read(kx).entries[40].handle, (serial << 16) | 40u);
  // The lower half must stay zero, or the wrapped serial would disturb the index in new handles.
  EXPECT_EQ(inst->identSerial & 0xFFFF, 0u);
}

// What a pop did to the entries that remain, found the plain way: every
// remaining entry is looked at for a link to a forgotten one.
void forgetByFullScan(ExtenderInstance* inst) {
  // The pop must already have lowered identCount: end is then the first forgotten entry, and a
  // link at or past it is dead.
  IdentEntry* end = inst->identTable + inst->identCount;
  // Gives a structure the state of one without fields: no first field, size 0 and alignment 1.
  auto makeEmpty = [](IdentEntry* e) {
    e->target = nullptr;
    e->size = 0;
    e->align = 1;
  };
  for (int32_t i = 0; i < inst->identCount; ++i) {
    IdentEntry* e = &inst->identTable[i];
    // The target of a structure is its first field. If that is forgotten, no field of the list is
    // left to keep.
    if (e->kind == KIND_STRUCT && e->target >= end) makeEmpty(e);
    // The last surviving field of a list that was cut. With fields at 41, 42 and 50 and a pop to
    // 45 entries, entry 42 loses its next link and the owner is emptied, while 41 and 42 stay
    // linked to each other.
    if ((e->flags & ENTRY_FIELD) && e->next >= end) {
      e->next = nullptr;
      IdentEntry* first = e;
      while (first->prev) first = first->prev;
      // The owner is found by searching for the structure whose target is the head of the list.
      for (int32_t j = 0; j < inst->identCount; ++j) {
        IdentEntry* owner = &inst->identTable[j];
        if (owner->kind == KIND_STRUCT && owner->target == first) makeEmpty(owner);
      }
    }
  }
}

// Random definitions, declarations, nested levels, variables and states:
// after every pop the remaining entries are exactly what the full scan of
// the table makes of them.
TEST(Ident, StatePopForgetsAsTheFullScanDoes) {
  KexalHost kx;
  kx.heap(65536, 4000);
  ExtenderInstance* inst = instanceOf(kx);
  uint32_t s = 12345;
  // A xorshift generator with a fixed seed, so a failure repeats with the same commands. Its state
  // must not be zero, or it would stay zero.
  auto below = [&s](uint32_t n) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    return s % n;
  };
  int pops = 0, changed = 0;
  // Stops short of the 4000 entries the heap was made with, so additions are not refused for a
  // full table.
  for (int step = 0; step < 20000 && inst->identCount < 3900; ++step) {
    std::string name = "S" + std::to_string(below(60));
    // Picks the end command that fits the innermost open level. With no definition open it falls
    // back to kxStructEnd, and a refusal does no harm because the answer is ignored.
    const char* end = inst->def.entry && inst->def.isUnion[inst->def.level] ? "kxUnionEnd"
                                                                         : "kxStructEnd";
    switch (below(11)) {
      case 0: kx.call(below(2) ? "kxStructDef" : "kxUnionDef", {name}); break;
      case 1:  // declared empty, to be completed later
        if (kx.call("kxStructDef", {name}).ok()) kx.call("kxStructEnd");
        break;
      case 2:
      case 3:
        kx.call("kxFieldDef", {below(2) ? "int" : name + "*", "f" + std::to_string(step)});
        break;
      case 4: kx.call(below(2) ? "kxStructBegin" : "kxUnionBegin"); break;
      case 5:
      case 6: kx.call(end); break;
      case 7: kx.call("kxStatePush"); break;
      case 8: kx.call("kxDef", {"int", "v" + std::to_string(step)}); break;
      default: {
        // A copy, since the pop changes the entries in place.
        std::vector<IdentEntry> before(inst->identTable, inst->identTable + inst->identCount);
        int32_t depth = inst->states.depth, count = inst->identCount;
        // A refused pop leaves only the switch, so there is nothing to compare and the run goes
        // on.
        if (!kx.call("kxStatePop").ok()) break;
        ++pops;
        std::vector<IdentEntry> after(inst->identTable, inst->identTable + inst->identCount);
        // The same pop once more, the plain way, from the table as it was.
        std::memcpy(inst->identTable, before.data(), before.size() * sizeof(IdentEntry));
        // Works on the restored entries under the lowered identCount, so both ways start from the
        // same table and forget the same entries. The run continues from this result, which the
        // check below proves equal to the pop's.
        forgetByFullScan(inst);
        for (int32_t i = 0; i < inst->identCount; ++i) {
          ASSERT_EQ(std::memcmp(&inst->identTable[i], &after[i], sizeof(IdentEntry)), 0)
              << "entry " << i << " after pop " << pops << " (depth " << depth << ", " << count
              << " entries before)";
          // Counts surviving entries the pop had to alter, not just entries it dropped.
          if (std::memcmp(&before[i], &after[i], sizeof(IdentEntry)) != 0) ++changed;
        }
      }
    }
  }
  // Without these two limits the test could pass on a run that hardly popped or never cut a list.
  EXPECT_GT(pops, 100);
  EXPECT_GT(changed, 10) << "pops that cut lists and emptied structures were among them";
}

}  // namespace
