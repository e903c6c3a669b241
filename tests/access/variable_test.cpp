// The variable commands through the entry points: placement in the heap,
// definitions with and without initial values, get, set, pointer, size, cast.
#include <string>
#include <vector>
#include "host_fixture.h"

namespace {

// The arguments are variadic because the preprocessor splits a braced list at its commas;
// __VA_ARGS__ puts it back together. The call runs once, into o_, and a failure leaves the
// enclosing test at once. The do/while makes it one statement, so it can be the body of a loop
// without braces.
#define ASSERT_KX_OK(kx, name, ...)                          \
  do {                                                        \
    Outcome o_ = (kx).call(name, __VA_ARGS__);                \
    ASSERT_TRUE(o_.ok()) << name << ": " << o_.text;          \
  } while (0)

// Heap bytes in use, alignment gaps included: a char followed by a double counts 16, not 9.
int32_t heapUsed(KexalHost& kx) { return kx.intOf("kxInfo", {4}); }
// Names in the table. A new heap already holds 40 before a test defines anything, so tests compare
// with that or with a count taken beforehand.
int32_t identCount(KexalHost& kx) { return kx.intOf("kxInfo", {2}); }
// The address comes back as a signed 32-bit integer; as unsigned, the difference of two addresses
// stays right even above 0x7FFFFFFF.
uint32_t addr(KexalHost& kx, const char* ref) {
  return static_cast<uint32_t>(kx.intOf("kxPtr", {ref}));
}

// No heap is created here, so even well-formed calls must stop at 709.
TEST(Variable, EveryCommandNeedsTheHeap) {
  KexalHost kx;
  struct { const char* name; std::vector<Arg> args; } rows[] = {
      {"kxDef", {"int", "a"}},  {"kxDef", {"int", "a", 1}}, {"kxPtr", {"a"}},
      {"kxStrDef", {"s", "x"}}, {"kxStrDef", {"s", "x", 4}}, {"kxGet", {"a"}},
      {"kxSet", {"a", 1}},      {"kxSizeOf", {"int"}},       {"kxCast", {"a"}},
      {"kxCast", {"int", "a"}},
  };
  for (auto& r : rows) EXPECT_KX_ERROR(kx.call(r.name, r.args), 709) << r.name;
  // Sizes 0 and -1 give 706 although the heap is missing, while size 4 above gives 709: the size
  // is judged before the heap.
  EXPECT_KX_ERROR(kx.call("kxStrDef", {"s", "x", 0}), 706) << "the size comes first";
  EXPECT_KX_ERROR(kx.call("kxStrDef", {"s", "x", -1}), 706);
}

TEST(Variable, DefineNamesAndPlacement) {
  KexalHost kx;
  kx.heap();
  EXPECT_KX_INT(kx.call("kxDef", {"int", "a"}), 0);
  EXPECT_KX_ERROR(kx.call("kxDef", {"int", "a"}), 711);
  // Variables share their names with types, so a type's name counts as already taken.
  EXPECT_KX_ERROR(kx.call("kxDef", {"int", "DWORD"}), 711);
  // One character over the limit; the last line of this test shows that 31 are accepted.
  std::string name32(32, 'n');
  struct { const char* type; const char* name; int code; } bad[] = {
      {"int", "", 702},  {"int", "1x", 703},  {"int", "a-b", 703}, {"int", name32.c_str(), 710},
      {"nope", "n", 701}, {"", "n", 702},     {"int[0]", "n", 706}, {"int**", "n", 701},
  };
  // Taken after "a" exists, so the loop measures only what the refused definitions would add.
  int32_t used = heapUsed(kx), count = identCount(kx);
  for (auto& r : bad) {
    SCOPED_TRACE(r.name);
    EXPECT_KX_ERROR(kx.call("kxDef", {r.type, r.name}), r.code);
    EXPECT_EQ(heapUsed(kx), used) << "nothing defined";
    EXPECT_EQ(identCount(kx), count);
  }
  EXPECT_KX_INT(kx.call("kxDef", {"int", std::string(31, 'n')}), 0);
}

TEST(Variable, AlignmentAndStrDefPlacement) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"char", "c"});
  kx.call("kxDef", {"double", "d"});
  // c takes offset 0 and the double moves up to the next multiple of 8, so it covers offsets 8 to
  // 15 and 16 bytes are in use.
  EXPECT_EQ(addr(kx, "d") - addr(kx, "c"), 8u);
  EXPECT_EQ(heapUsed(kx), 16);
  // The size counts the terminator: 3 bytes hold "ab" and a zero.
  EXPECT_KX_TEXT(kx.call("kxStrDef", {"s", "abc", 3}), "ab");
  EXPECT_EQ(addr(kx, "s") - addr(kx, "c"), 16u);
  EXPECT_EQ(heapUsed(kx), 19) << "no alignment for text arrays";
  kx.call("kxDef", {"short", "h"});
  // The text ends at 19, so the short moves to 20 and ends at 22. The ints then land on 24 and 28,
  // 4 apart.
  EXPECT_EQ(addr(kx, "h") - addr(kx, "c"), 20u);
  kx.call("kxDef", {"int", "i1"});
  kx.call("kxDef", {"int", "i2"});
  EXPECT_EQ(addr(kx, "i2") - addr(kx, "i1"), 4u);
  EXPECT_KX_INT(kx.call("kxSizeOf", {"s"}), 3);
}

TEST(Variable, HeapFillsExactly) {
  KexalHost kx;
  kx.heap(1024);
  EXPECT_KX_ERROR(kx.call("kxDef", {"char[1025]", "big"}), 708);
  // Still the initial count: a definition refused for lack of room leaves no name behind.
  EXPECT_EQ(identCount(kx), 40);
  EXPECT_KX_TEXT(kx.call("kxDef", {"char[1024]", "all"}), "");
  EXPECT_EQ(heapUsed(kx), 1024);
  EXPECT_KX_ERROR(kx.call("kxDef", {"char", "more"}), 708);
  // Even an empty text needs a byte for its terminator, and none is left.
  EXPECT_KX_ERROR(kx.call("kxStrDef", {"more", ""}), 708);
  KexalHost other;
  other.heap(1024);
  other.call("kxDef", {"char", "c"});
  EXPECT_KX_ERROR(other.call("kxDef", {"double[128]", "d"}), 708) << "alignment counts";
  // c has used one byte: 1 + 1024 is one too many, while 1 + 1023 fills the heap exactly because
  // text arrays are not aligned.
  EXPECT_KX_ERROR(other.call("kxStrDef", {"t", "x", 1024}), 708);
  EXPECT_KX_TEXT(other.call("kxStrDef", {"t", "x", 1023}), "x");
}

// The variable is placed and named before its initial value is converted. A bad value therefore
// answers 720 but leaves x defined, with its 4 bytes used, and a second definition meets 711.
TEST(Variable, FailedInitialValueKeepsTheVariable) {
  KexalHost kx;
  kx.heap();
  int32_t used = heapUsed(kx);
  EXPECT_KX_ERROR(kx.call("kxDef", {"int", "x", "abc"}), 720);
  EXPECT_KX_ERROR(kx.call("kxDef", {"int", "x"}), 711);
  EXPECT_EQ(heapUsed(kx), used + 4);
  EXPECT_KX_INT(kx.call("kxDef", {"int", "y", "0x10"}), 16);
  EXPECT_KX_INT(kx.call("kxDef", {"int", "z", 7}), 7);
}

TEST(Variable, TextDefinitions) {
  KexalHost kx;
  kx.heap();
  EXPECT_KX_TEXT(kx.call("kxDef", {"char[10]", "s", "hello"}), "hello");
  EXPECT_KX_TEXT(kx.call("kxDef", {"char[10]", "e"}), "");
  EXPECT_KX_TEXT(kx.call("kxStrDef", {"h", "hello"}), "hello");
  // Without a size, the text gets its length plus the terminator: 5 + 1.
  EXPECT_KX_INT(kx.call("kxSizeOf", {"h"}), 6);
  EXPECT_KX_TEXT(kx.call("kxStrDef", {"h3", "hello", 3}), "he");
  // Size 1 is the exception to the terminator rule: the byte keeps the character, where size 3
  // gives up its last byte.
  EXPECT_KX_TEXT(kx.call("kxStrDef", {"h1", "hello", 1}), "h");
  EXPECT_KX_INT(kx.call("kxSizeOf", {"h1"}), 1);
  // The single byte has no terminator: the next variable starts right after it.
  kx.call("kxStrDef", {"after", "Z"});
  EXPECT_EQ(addr(kx, "after") - addr(kx, "h1"), 1u);
  // "Z" follows directly in memory, so a read that looked for a terminator instead of stopping at
  // the size would give "hZ".
  EXPECT_KX_TEXT(kx.call("kxGet", {"h1"}), "h");
  EXPECT_KX_TEXT(kx.call("kxStrDef", {"empty", ""}), "");
  EXPECT_KX_ERROR(kx.call("kxStrDef", {"h", "again"}), 711);
  std::string longest(255, 'q');
  EXPECT_KX_TEXT(kx.call("kxStrDef", {"lng", longest}), longest);
  EXPECT_KX_TEXT(kx.call("kxStrDef", {"longer", longest + longest}), longest + longest)
      << "a defined text is not limited to 255 characters";
}

// A pop drops the name and gives the space back without clearing it. b lands where a was, and a
// definition without an initial value answers with the bytes it finds, here 7.
TEST(Variable, StatePopLeavesBytes) {
  KexalHost kx;
  kx.heap();
  kx.call("kxStatePush");
  EXPECT_KX_INT(kx.call("kxDef", {"int", "a", "7"}), 7);
  kx.call("kxStatePop");
  EXPECT_KX_ERROR(kx.call("kxGet", {"a"}), 701);
  EXPECT_KX_INT(kx.call("kxDef", {"int", "b"}), 7);
}

// Setting 3 zeroes what kxDef and kxStrDef hand out, also the part of a
// structure an initialization list leaves out; the heap keeps it over a
// heap's end and a new one.
TEST(Variable, NewVariablesZeroedOnRequest) {
  KexalHost kx;
  kx.heap();
  EXPECT_KX_INT(kx.call("kxControl", {3, 1}), 0);
  EXPECT_KX_INT(kx.call("kxControl", {3}), 1);
  kx.call("kxStructDef", {"PAIR"});
  kx.call("kxFieldDef", {"int", "a"});
  kx.call("kxFieldDef", {"int", "b"});
  kx.call("kxStructEnd");
  kx.call("kxStatePush");
  kx.call("kxDef", {"int[4]", "old", "{7, 7, 7, 7}"});
  kx.call("kxStatePop");
  kx.call("kxStatePush");
  EXPECT_KX_INT(kx.call("kxDef", {"int", "n"}), 0);
  kx.call("kxDef", {"PAIR", "p", "{5}"});
  EXPECT_KX_INT(kx.call("kxGet", {"p.b"}), 0) << "the field the list leaves out";
  kx.call("kxStatePop");
  kx.call("kxStrDef", {"s", "ab", 16});  // over the bytes of n, p and old: hex gives the last first
  EXPECT_EQ(kx.textOf("kxHexGet", {"s"}), "00000000000000000000000000006261");
  kx.call("kxHeapDestroy");
  kx.heap();
  EXPECT_KX_INT(kx.call("kxControl", {3, 0}), 1);
  kx.call("kxStatePush");
  kx.call("kxDef", {"int", "x", 9});
  kx.call("kxStatePop");
  EXPECT_KX_INT(kx.call("kxDef", {"int", "y"}), 9) << "off again: bytes as they are";
}

TEST(Variable, SizeOf) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"char[10]", "s"});
  kx.call("kxDef", {"double", "d"});
  struct { const char* text; int size; } rows[] = {
      {"DWORD", 4}, {"LPSTR", 4}, {"double", 8}, {"char", 1}, {"s", 10}, {"s[2]", 1}, {"d", 8},
  };
  for (auto& r : rows) EXPECT_KX_INT(kx.call("kxSizeOf", {r.text}), r.size) << r.text;
  // Only a plain type name or a reference is measured; a pointer or array type spelled out is
  // looked up as a name and not found.
  EXPECT_KX_ERROR(kx.call("kxSizeOf", {"int*"}), 701);
  EXPECT_KX_ERROR(kx.call("kxSizeOf", {"char[4]"}), 701);
  EXPECT_KX_ERROR(kx.call("kxSizeOf", {""}), 702);
  EXPECT_KX_ERROR(kx.call("kxSizeOf", {"d[0]"}), 719);
}

TEST(Variable, GetSetAndPointers) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"int", "a"});
  kx.call("kxDef", {"int[3]", "arr"});
  kx.call("kxDef", {"LPINT", "p"});
  EXPECT_KX_INT(kx.call("kxSet", {"a", 41}), 41);
  EXPECT_KX_INT(kx.call("kxGet", {"a"}), 41);
  // kxSet answers with the value as stored, so setting a pointer returns the address.
  EXPECT_KX_INT(kx.call("kxSet", {"p", kx.intOf("kxPtr", {"a"})}), static_cast<int32_t>(addr(kx, "a")));
  EXPECT_KX_INT(kx.call("kxGet", {"*p"}), 41);
  EXPECT_KX_INT(kx.call("kxSet", {"*p", "-5"}), -5);
  EXPECT_KX_INT(kx.call("kxGet", {"a"}), -5);
  // A pointer takes the literal that an aggregate comes back as.
  std::string lit = kx.textOf("kxGet", {"arr"});
  EXPECT_KX_INT(kx.call("kxSet", {"p", lit}), static_cast<int32_t>(addr(kx, "arr")));
  kx.call("kxSet", {"arr[2]", 9});
  // Indexing a pointer steps by its element type: p holds the start of arr, so p[2] is arr[2].
  EXPECT_KX_INT(kx.call("kxGet", {"p[2]"}), 9);
  EXPECT_KX_ERROR(kx.call("kxSet", {"nope", 1}), 701);
  EXPECT_KX_ERROR(kx.call("kxGet", {"a[0]"}), 719);
}

// Repeated gets of the same text follow every change of what it names:
// the value, a redefinition after a pop, a new heap, another type, the
// pointer on the way.
TEST(Variable, RepeatedGetsFollowTheirText) {
  KexalHost kx;
  kx.heap();
  // pad makes the two placements of a differ. First a sits at offset 4; after the pop, d is
  // aligned to 8 and ends at 16, so the new a starts there. A get that kept the old address would
  // miss the 8.
  kx.call("kxDef", {"int", "pad"});
  kx.call("kxStatePush");
  kx.call("kxDef", {"int", "a", 3});
  EXPECT_KX_INT(kx.call("kxGet", {"a"}), 3);
  EXPECT_KX_INT(kx.call("kxSet", {"a", 4}), 4);
  EXPECT_KX_INT(kx.call("kxGet", {"a"}), 4);
  kx.call("kxStatePop");
  EXPECT_KX_ERROR(kx.call("kxGet", {"a"}), 701);
  kx.call("kxDef", {"double", "d", "0.5"});
  kx.call("kxDef", {"int", "a", 8});
  EXPECT_KX_INT(kx.call("kxGet", {"a"}), 8);
  // Asked twice so that the second get repeats a text already resolved once.
  EXPECT_KX_INT(kx.call("kxGet", {"a"}), 8);
  kx.call("kxHeapDestroy");
  EXPECT_KX_ERROR(kx.call("kxGet", {"a"}), 709);
  kx.heap();
  kx.call("kxDef", {"char[4]", "a", "abc"});
  EXPECT_KX_TEXT(kx.call("kxGet", {"a"}), "abc");
  kx.call("kxDef", {"int[2]", "b", "{5,6}"});
  EXPECT_KX_INT(kx.call("kxGet", {"b[1]"}), 6);
  kx.call("kxSet", {"b[1]", -6});
  EXPECT_KX_INT(kx.call("kxGet", {"b[1]"}), -6);
  EXPECT_KX_INT(kx.call("kxGet", {"b[0]"}), 5);
  // A pointer on the way is read at every get.
  kx.call("kxDef", {"LPINT", "p"});
  kx.call("kxSet", {"p", kx.intOf("kxPtr", {"b[0]"})});
  EXPECT_KX_INT(kx.call("kxGet", {"*p"}), 5);
  EXPECT_KX_INT(kx.call("kxGet", {"*p"}), 5);
  kx.call("kxSet", {"p", kx.intOf("kxPtr", {"b[1]"})});
  EXPECT_KX_INT(kx.call("kxGet", {"*p"}), -6);
  // Two rounds, so that null follows a good pointer and a good pointer follows null. The value
  // changes with i, which exposes an answer kept from the first round.
  for (int i = 0; i < 2; ++i) {
    kx.call("kxSet", {"p", 0});
    EXPECT_KX_ERROR(kx.call("kxGet", {"*p"}), 713);
    int32_t local = 1234 + i;  // outside the heap
    kx.call("kxSet", {"p", static_cast<int32_t>(reinterpret_cast<uintptr_t>(&local))});
    EXPECT_KX_INT(kx.call("kxGet", {"*p"}), 1234 + i);
  }
}

TEST(Variable, CastGivesTypedViews) {
  KexalHost kx;
  kx.heap();
  EXPECT_EQ(kx.call("kxDef", {"float", "f", 1.0}).floatValue, 1.0);
  std::string asDword = kx.textOf("kxCast", {"DWORD", "f"});
  // 1.0 as a float has the bits 0x3F800000, which is 1065353216 as an integer. Stored low byte
  // first they are 00 00 80 3F, hence 0x3F at index 3 and 0x80 at index 2 below.
  EXPECT_KX_INT(kx.call("kxGet", {asDword}), 1065353216);
  EXPECT_KX_INT(kx.call("kxPtr", {asDword}), static_cast<int32_t>(addr(kx, "f")));
  std::string plain = kx.textOf("kxCast", {"f"});
  EXPECT_EQ(kx.call("kxGet", {plain}).floatValue, 1.0);
  std::string bytes = kx.textOf("kxCast", {"BYTE[4]", "f"});
  EXPECT_KX_INT(kx.call("kxSizeOf", {bytes}), 4);
  EXPECT_KX_INT(kx.call("kxGet", {bytes + "[3]"}), 0x3F);
  EXPECT_KX_INT(kx.call("kxGet", {"(" + bytes + ")[2]"}), 0x80);
  kx.call("kxDef", {"LPSTR", "ps"});
  kx.call("kxStrDef", {"txt", "hey"});
  kx.call("kxSet", {"ps", kx.intOf("kxPtr", {"txt"})});
  std::string pointer = kx.textOf("kxCast", {"char*", "ps"});
  // The view covers the pointer variable itself, 4 bytes; indexing or dereferencing it goes on to
  // the text it points to.
  EXPECT_KX_INT(kx.call("kxSizeOf", {pointer}), 4);
  EXPECT_KX_TEXT(kx.call("kxGet", {pointer + "[1]"}), "e");
  EXPECT_KX_TEXT(kx.call("kxGet", {"*" + pointer}), "h");
  // A char array of 3 shows at most 2 characters, so the "y" in its last byte is left out.
  EXPECT_KX_TEXT(kx.call("kxGet", {kx.textOf("kxCast", {"char[3]", "txt"})}), "he");
  // A cast of a literal keeps the literal's own view.
  EXPECT_EQ(kx.textOf("kxCast", {bytes}), bytes);
}

TEST(Variable, CastChecksTheReferenceFirst) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"int", "a"});
  EXPECT_KX_ERROR(kx.call("kxCast", {"nope", "missing"}), 701);
  // Both arguments are bad: the empty reference gives 702, ahead of the 706 that int[0] gives once
  // the reference is good.
  EXPECT_KX_ERROR(kx.call("kxCast", {"int[0]", ""}), 702);
  EXPECT_KX_ERROR(kx.call("kxCast", {"nope", "a"}), 701);
  EXPECT_KX_ERROR(kx.call("kxCast", {"int[0]", "a"}), 706);
  EXPECT_KX_ERROR(kx.call("kxCast", {"missing"}), 701);
}

TEST(Variable, TableFull) {
  KexalHost kx;
  // The table has room for 100 names; the 40 present from the start leave exactly 60 for the loop.
  kx.heap(65536, 100);
  for (int i = 0; i < 60; ++i)
    ASSERT_KX_OK(kx, "kxDef", {"int", "v" + std::to_string(i)});
  int32_t used = heapUsed(kx);
  EXPECT_KX_ERROR(kx.call("kxDef", {"int", "extra"}), 712);
  EXPECT_KX_ERROR(kx.call("kxStrDef", {"extra", "x"}), 712);
  // A full table is refused without using any heap space.
  EXPECT_EQ(heapUsed(kx), used);
}

TEST(Variable, StructureVariables) {
  KexalHost kx;
  kx.heap();
  kx.call("kxStructDef", {"PAIR"});
  kx.call("kxFieldDef", {"LONG", "a"});
  kx.call("kxFieldDef", {"LONG", "b"});
  kx.call("kxStructEnd");
  kx.call("kxStructDef", {"PARAMS"});
  kx.call("kxFieldDef", {"LPLONG", "target"});
  kx.call("kxStructEnd");
  kx.call("kxDef", {"char", "c"});
  std::string pair = kx.textOf("kxDef", {"PAIR", "pair", "{1, -2}"});
  // c has used one byte before it, so the structure has to skip 3 to reach a multiple of 4.
  EXPECT_EQ(addr(kx, "pair") % 4, 0u) << "a structure is aligned";
  EXPECT_EQ(pair, kx.textOf("kxCast", {"pair"}));
  kx.call("kxDef", {"PARAMS", "params"});
  EXPECT_KX_INT(kx.call("kxSet", {"params.target", kx.intOf("kxPtr", {"pair"})}),
                static_cast<int32_t>(addr(kx, "pair")));
  // target points to LONG, so index 1 is 4 bytes past the start of pair, which is field b.
  EXPECT_KX_INT(kx.call("kxGet", {"params.target[1]"}), -2);
  // The member is taken before the star: this writes through target into pair.a, not into params.
  EXPECT_KX_INT(kx.call("kxSet", {"*params.target", 5}), 5);
  EXPECT_KX_INT(kx.call("kxGet", {"pair.a"}), 5);
  EXPECT_KX_INT(kx.call("kxSet", {"params.target", pair}), static_cast<int32_t>(addr(kx, "pair")))
      << "a pointer takes a structure's literal";
  EXPECT_KX_INT(kx.call("kxSizeOf", {"PAIR"}), 8);
  EXPECT_KX_INT(kx.call("kxSizeOf", {"params.target"}), 4);
}

// A number text of millions of digits, as an initial value and as a new
// value, reads at once and gives the nearest double (single for a float).
TEST(Variable, LongNumberTexts) {
  KexalHost kx;
  kx.heap();
  const std::string third = "0." + std::string(3000000, '3');
  Outcome def = kx.call("kxDef", {"double", "d", third});
  ASSERT_TRUE(def.ok()) << def.text;
  EXPECT_EQ(def.floatValue, 1.0 / 3.0);
  ASSERT_KX_OK(kx, "kxDef", {"float", "f"});
  ASSERT_KX_OK(kx, "kxSet", {"f", "-" + third + "e1"});
  // The stored single is widened to double on the way out, so the expected value is computed in
  // single precision and then widened too.
  EXPECT_EQ(kx.call("kxGet", {"f"}).floatValue, static_cast<double>(-10.0f / 3.0f));
  // D introduces an exponent just as e does: 0.333... times 10 to the -1 is 1/30.
  ASSERT_KX_OK(kx, "kxSet", {"d", third + "D-1"});
  EXPECT_EQ(kx.call("kxGet", {"d"}).floatValue, 1.0 / 30.0);
}

}  // namespace
