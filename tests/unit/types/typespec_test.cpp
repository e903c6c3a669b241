// The type text parser on the instance of the linked core: what each text
// gives, and the order of its checks.
#include <cstring>
#include <string>
#include "../../types/table_view.h"
#include "types/typespec.h"
#include "types/work_area.h"

namespace {

// The count is 0 for a plain name, -1 for a pointer and the number of elements for an array.
// Target and named can differ: LPSTR carries its own handle, from entry 25, but points at entry
// 12.
struct Parsed {
  std::string text;
  uint16_t kind;
  uint32_t size;
  uint16_t align;
  int target;  // index of the target entry, -1 for none
  int named;   // index of the entry whose handle the text carries
  int32_t count;
};

TEST(TypeSpec, AcceptedTexts) {
  // With the digit this makes 255 characters between the brackets, still accepted; RefusedTexts
  // has 256 giving 718.
  std::string blanks254(254, ' ');
  // An array's size is count times element size and must stay below 0x80000000: 0x1FFFFFFF ints
  // give 0x7FFFFFFC, while 0x20000000 are refused.
  const Parsed rows[] = {
      {"DWORD", KIND_UNSIGNED, 4, 4, -1, 22, 0},
      {"char", KIND_CHAR, 1, 1, -1, 0, 0},
      {"CHAR*", KIND_POINTER, 4, 4, 12, 12, -1},
      {"double*", KIND_POINTER, 4, 4, 11, 11, -1},
      {"LPSTR", KIND_POINTER, 4, 4, 12, 25, 0},
      {"LPSTR*", KIND_POINTER, 4, 4, 25, 25, -1},
      {"char[256]", KIND_ARRAY, 256, 1, 0, 0, 256},
      {"int[0x10]", KIND_ARRAY, 64, 4, 4, 4, 16},
      {"int[0X1f]", KIND_ARRAY, 124, 4, 4, 4, 31},
      {"int[ 3]", KIND_ARRAY, 12, 4, 4, 4, 3},
      {"int[+3]", KIND_ARRAY, 12, 4, 4, 4, 3},
      {"double[2]", KIND_ARRAY, 16, 8, 11, 11, 2},
      {"LPSTR[4]", KIND_ARRAY, 16, 4, 25, 25, 4},
      {"char[0x7FFFFFFF]", KIND_ARRAY, 0x7FFFFFFF, 1, 0, 0, 0x7FFFFFFF},
      {"int[0x1FFFFFFF]", KIND_ARRAY, 0x7FFFFFFC, 4, 4, 4, 0x1FFFFFFF},
      {"char[" + blanks254 + "7]", KIND_ARRAY, 7, 1, 0, 0, 7},
  };
  KexalHost kx;
  kx.heap();
  ExtenderInstance* inst = instanceOf(kx);
  int n = 0;
  for (const Parsed& r : rows) {
    SCOPED_TRACE(r.text);
    std::string name = "T" + std::to_string(n++);
    TypeSpec spec;
    // Garbage goes in first, so a field the parser leaves unset shows up, even one expected to be
    // null or zero.
    std::memset(&spec, 0xEE, sizeof spec);
    ASSERT_EQ(parseTypeSpec(inst, inst->workBuffer, r.text.c_str(), &spec), 0);
    EXPECT_EQ(spec.kind, r.kind);
    EXPECT_EQ(spec.size, r.size);
    EXPECT_EQ(spec.align, r.align);
    EXPECT_EQ(spec.target, r.target < 0 ? nullptr : &inst->identTable[r.target]);
    EXPECT_EQ(spec.handle, inst->identTable[r.named].handle);
    EXPECT_EQ(spec.count, r.count);
    // kxTypeDef copies the parsed values into a new entry.
    ASSERT_KX_ONE(kx.call("kxTypeDef", {r.text, name}));
    TableView t = TableView::read(kx);
    // Definitions append to the table, so the newest entry is the last.
    const IdentEntry& e = t.entries.back();
    EXPECT_EQ(name, e.name);
    EXPECT_EQ(e.flags, static_cast<uint32_t>(ENTRY_TYPE));
    EXPECT_EQ(e.kind, r.kind);
    EXPECT_EQ(e.size, r.size);
    EXPECT_EQ(e.align, r.align);
    EXPECT_EQ(e.offset, 0u);
    EXPECT_EQ(t.indexOf(e.target), r.target);
  }
}

TEST(TypeSpec, RefusedTexts) {
  std::string a255(255, 'a'), a256(256, 'a'), blanks255(255, ' ');
  // The rows pin the order of the checks. A text ending in ] with fewer than four characters gives
  // 702, so [1] differs from [12], whose empty name gives 701. A bad count is reported before the
  // name: nope[0] gives 706, not 701. The last bracket splits the text, so int[3][4] looks for a
  // type called int[3].
  struct { std::string text; int code; } rows[] = {
      {"", 702},         {"*", 702},          {"a]", 702},          {"[1]", 702},
      {"x]]", 702},      {"int[0]", 706},     {"int[-2]", 706},     {"int[]", 706},
      {"int[x]", 706},   {"int[3 ]", 706},    {"int[0x]", 706},     {"int[3]]", 706},
      {"int]", 706},     {"abc]]", 706},      {"int[4294967295]", 706},
      {"int[0x20000000]", 706},               {"double[0x10000000]", 706},
      {"char[0x80000000]", 706},              {"int *", 701},       {"int**", 701},
      {"int[3][4]", 701}, {"char*[4]", 701},  {" int", 701},        {"int ", 701},
      {"Int", 701},      {"[12]", 701},       {"nope*", 701},       {"nope[2]", 701},
      {a255, 701},       {a256, 718},         {a256 + "*", 718},    {a256 + "[2]", 718},
      {"int[" + blanks255 + "3]", 718},       {"nope[" + blanks255 + "x]", 718},
      {"nope[0]", 706},  {a256 + "[0]", 706},
  };
  KexalHost kx;
  kx.heap();
  ExtenderInstance* inst = instanceOf(kx);
  for (auto& r : rows) {
    SCOPED_TRACE("'" + r.text + "'");
    // The parser may use the first 256 bytes as scratch; the pattern behind them is laid anew for
    // each row and checked before kxTypeDef runs.
    std::memset(inst->workBuffer + 256, 0x5C, WORK_AREA_SIZE - 256);
    TypeSpec spec;
    EXPECT_EQ(parseTypeSpec(inst, inst->workBuffer, r.text.c_str(), &spec), r.code);
    for (int i = 256; i < WORK_AREA_SIZE; ++i)
      ASSERT_EQ(inst->workBuffer[i], 0x5C) << "scratch beyond 256 bytes at " << i;
    EXPECT_KX_ERROR(kx.call("kxTypeDef", {r.text, "T"}), r.code);
    EXPECT_EQ(kx.intOf("kxInfo", {2}), 40) << "nothing created";
  }
}

}  // namespace
