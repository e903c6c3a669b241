// kxItemize and kxStrItemize through the entry points: item texts of every
// element kind, the delimiter rules, string pointers and fixed-size strings,
// and counts that run past readable memory.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "guard_pages.h"
#include "host_fixture.h"

namespace {

using guard::addr;

void tolerate(KexalHost& kx, bool on) { kx.call("kxControl", {0, on ? 1 : 0}); }

// A heap with int[3] 'a' holding 1, -2, 3.
void defineInts(KexalHost& kx) {
  // The helper creates the heap itself, so a test that calls it must not do so before.
  kx.heap();
  ASSERT_TRUE(kx.call("kxDef", {"int[3]", "a", "{1, -2, 3}"}).ok());
}

TEST(Itemize, CountAndDelimiter) {
  KexalHost kx;
  defineInts(kx);
  // The delimiter is a tab by default, and of a longer text just the first character is used: ", "
  // gives "1,-2,3" without blanks. A count of zero or less gives an empty text and no error.
  struct { std::vector<Arg> args; const char* list; } rows[] = {
      {{"a", 3}, "1\t-2\t3"}, {{"a", 3, ","}, "1,-2,3"}, {{"a", 3, ", "}, "1,-2,3"},
      {{"a", 2, ","}, "1,-2"}, {{"a", 1, ","}, "1"},     {{"a", 0, ","}, ""},
      {{"a", -5}, ""},         {{"a", 3, "|x"}, "1|-2|3"}, {{"a", 3, " "}, "1 -2 3"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.list);
    EXPECT_KX_TEXT(kx.call("kxItemize", r.args), r.list);
  }
}

TEST(Itemize, EmptyDelimiterRefusedBeforeHeapTest) {
  for (const char* command : {"kxItemize", "kxStrItemize"}) {
    SCOPED_TRACE(command);
    KexalHost kx;
    // The checks run in the order delimiter, heap, reference. Without a heap an empty delimiter
    // still gives 762, a good or omitted one 709, and with a heap the undefined name gives 701.
    EXPECT_KX_ERROR(kx.call(command, {"a", 3, ""}), 762);
    EXPECT_KX_ERROR(kx.call(command, {"a", 3, ","}), 709);
    EXPECT_KX_ERROR(kx.call(command, {"a", 3}), 709);
    kx.heap();
    EXPECT_KX_ERROR(kx.call(command, {"a", 3, ""}), 762);
    EXPECT_KX_ERROR(kx.call(command, {"a", 3}), 701);
  }
}

TEST(Itemize, ElementKinds) {
  KexalHost kx;
  kx.heap();
  // Floating-point items have eight decimals and a three-digit exponent. The float -1e-10 shows as
  // -1.00000001e-010, because the nearest float is not exactly that number. Character pointers are
  // listed as plain addresses, and a zero character gives an empty item, so "abc" in char[5] ends
  // with two of them.
  struct { const char* type; const char* value; int count; const char* list; } rows[] = {
      {"DWORD[2]", "{4294967295, 7}", 2, "4294967295,7"},
      {"short[2]", "{-1, 32767}", 2, "-1,32767"},
      {"__int8[3]", "{-128, 127, 0}", 3, "-128,127,0"},
      {"BYTE[2]", "{255, 1}", 2, "255,1"},
      {"WORD[1]", "{65535}", 1, "65535"},
      {"long[2]", "{-2147483648, 2147483647}", 2, "-2147483648,2147483647"},
      {"double[2]", "{1.5, -0.001}", 2, "1.50000000e+000,-1.00000000e-003"},
      {"float[2]", "{0.5, -1e-10}", 2, "5.00000000e-001,-1.00000001e-010"},
      {"double[1]", "{1e300}", 1, "1.00000000e+300"},
      {"LPSTR[2]", "{0, 4096}", 2, "0,4096"},
      {"char[5]", "abc", 5, "a,b,c,,"},  // each character is its own item
  };
  int n = 0;
  for (auto& r : rows) {
    SCOPED_TRACE(r.type);
    std::string name = "v" + std::to_string(n++);
    ASSERT_TRUE(kx.call("kxDef", {r.type, name.c_str(), r.value}).ok());
    EXPECT_KX_TEXT(kx.call("kxItemize", {name.c_str(), r.count, ","}), r.list);
  }
}

TEST(Itemize, ThroughPointersAndElements) {
  KexalHost kx;
  defineInts(kx);
  int a = kx.intOf("kxPtr", {"a"});
  kx.call("kxDef", {"LPINT", "p", a});
  kx.call("kxDef", {"LPINT[2]", "pa", "{0, 0}"});
  // The address is in bytes, so a + 4 is the second int.
  kx.call("kxSet", {"pa[1]", a + 4});
  EXPECT_KX_TEXT(kx.call("kxItemize", {"p", 3, ","}), "1,-2,3");
  EXPECT_KX_TEXT(kx.call("kxItemize", {"pa[1]", 2, ","}), "-2,3");
  // An array of pointers lists the pointers themselves, whereas pa[1] above is one pointer and is
  // followed to the ints behind it.
  EXPECT_KX_TEXT(kx.call("kxItemize", {"pa", 2, ","}), "0," + std::to_string(a + 4));
  kx.call("kxDef", {"LPSTR", "s", a});
  // Seen as characters, the ints 1 and -2 begin with the bytes 01 00 00 00 FE. The three zero
  // bytes become empty items, which leaves two characters and four commas, hence the explicit
  // length 6.
  EXPECT_KX_TEXT(kx.call("kxItemize", {"s", 5, ","}), std::string("\x01,,,,\xFE", 6));
}

TEST(Itemize, FixedSizeStrings) {
  KexalHost kx;
  kx.heap();
  ASSERT_TRUE(kx.call("kxTypeDef", {"char[8]", "C8"}).ok());
  kx.call("kxDef", {"C8[3]", "t"});
  kx.call("kxStrSet", {"t[0]", "ab"});
  kx.call("kxStrSet", {"t[2]", "cd"});
  // For elements that are character arrays both commands give the texts, so they share their
  // expected lists. The element t[1] was not set and gives an empty item.
  for (const char* command : {"kxItemize", "kxStrItemize"}) {
    SCOPED_TRACE(command);
    EXPECT_KX_TEXT(kx.call(command, {"t", 3, ","}), "ab,,cd");
    EXPECT_KX_TEXT(kx.call(command, {"t", 2}), "ab\t");
  }
  // An element with no terminator gives its first size - 1 characters.
  char* t0 = reinterpret_cast<char*>(kx.intOf("kxPtr", {"t"}));
  // Overwrites the terminator of t[0], which kxStrSet would keep. The item must stop after seven
  // characters and not run on into t[1].
  std::memcpy(t0, "abcdefgh", 8);
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"t", 3, ","}), "abcdefg,,cd");
  kx.call("kxDef", {"C8*", "tp", addr(t0 + 8)});
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"tp", 2, ","}), ",cd");
}

TEST(Itemize, StringPointers) {
  static const char a[] = "a", bc[] = "bc", empty[] = "";
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"LPSTR[3]", "v"});
  kx.call("kxSet", {"v[0]", addr(a)});
  kx.call("kxSet", {"v[1]", addr(bc)});
  kx.call("kxSet", {"v[2]", addr(empty)});
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"v", 3, ","}), "a,bc,");
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"v", 2}), "a\tbc");
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"v", 0}), "");
  // Starts at the second pointer of the array, so the list holds "bc" and the empty text, with the
  // delimiter between them.
  kx.call("kxDef", {"LPSTR*", "pv", kx.intOf("kxPtr", {"v[1]"})});
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"pv", 2, ";"}), "bc;");
}

TEST(Itemize, BadStringPointerItem) {
  static const char a[] = "a";
  uint32_t unterminated = guard::fillEdge(4, 'z');
  KexalHost kx;
  kx.heap();
  // The element v[1] is not set and stays a null pointer, the first bad one in the list.
  kx.call("kxDef", {"LPSTR[4]", "v"});
  kx.call("kxSet", {"v[0]", addr(a)});
  kx.call("kxSet", {"v[2]", static_cast<int>(unterminated)});
  kx.call("kxSet", {"v[3]", static_cast<int>(guard::kUnmapped)});
  EXPECT_KX_ERROR(kx.call("kxStrItemize", {"v", 4, ","}), 713);
  EXPECT_KX_ERROR(kx.call("kxStrItemize", {"v", 2, ","}), 713);
  // A count of 1 stops before the null pointer, so bad elements past the count do no harm.
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"v", 1, ","}), "a");
  EXPECT_KX_INT(kx.call("kxLastError"), 0);
  tolerate(kx, true);
  // Each bad item is replaced by a marker with its own address, and the list goes on after it.
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"v", 4, ","}),
                 "a,*BADPTR*:0,*BADPTR*:" + std::to_string(unterminated) + ",*BADPTR*:16");
  EXPECT_KX_INT(kx.call("kxLastError"), 713);
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"v", 1, ","}), "a");
  // The 713 of the tolerated call does not carry over to a call that met no bad pointer.
  EXPECT_KX_INT(kx.call("kxLastError"), 0);
}

TEST(Itemize, WrongElementTypes) {
  KexalHost kx;
  kx.heap();
  kx.call("kxStructDef", {"S"});
  kx.call("kxFieldDef", {"int", "x"});
  kx.call("kxStructEnd");
  kx.call("kxTypeDef", {"int[2]", "I2"});
  kx.call("kxDef", {"S[2]", "sa"});
  kx.call("kxDef", {"S*", "sp"});
  kx.call("kxDef", {"I2[2]", "ia2"});
  kx.call("kxDef", {"int", "i"});
  kx.call("kxDef", {"S", "s"});
  kx.call("kxDef", {"char[10]", "c"});
  kx.call("kxDef", {"int[3]", "ia"});
  kx.call("kxDef", {"LPINT[2]", "ipa"});
  kx.call("kxDef", {"LPSTR*", "pp"});
  kx.call("kxDef", {"LPINT*", "ipp"});
  // A reference to a single object is no sequence and gives 719, as does an element type that is
  // neither pointer nor array for kxStrItemize. Pointers or arrays of something other than
  // characters give 716 there. kxItemize answers 745 for elements that are structures or int
  // arrays.
  struct { const char* command; const char* ref; int code; } rows[] = {
      {"kxItemize", "sa", 745},    {"kxItemize", "sp", 745},     {"kxItemize", "ia2", 745},
      {"kxItemize", "i", 719},     {"kxItemize", "s", 719},      {"kxItemize", "c[1]", 719},
      {"kxStrItemize", "c", 719},  {"kxStrItemize", "ia", 719},  {"kxStrItemize", "sa", 719},
      {"kxStrItemize", "i", 719},  {"kxStrItemize", "ipa", 716}, {"kxStrItemize", "ia2", 716},
      {"kxStrItemize", "ipp", 716}, {"kxItemize", "a[", 704},    {"kxStrItemize", "nope", 701},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " " + r.ref);
    EXPECT_KX_ERROR(kx.call(r.command, {r.ref, 2, ","}), r.code);
    EXPECT_KX_ERROR(kx.call(r.command, {r.ref, 0, ","}), r.code) << "checks come before the count";
  }
}

TEST(Itemize, CountPastReadableMemory) {
  // Both sequences end where the readable page ends.
  uint32_t ints = guard::fillEdge(8, 0);
  uint32_t chars = ints + 4;
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"LPINT", "p", static_cast<int>(ints)});
  EXPECT_KX_TEXT(kx.call("kxItemize", {"p", 2, ","}), "0,0");
  // Puts 'k' into the last four bytes, which are also the second int behind p. The check for "0,0"
  // therefore has to come before this line.
  guard::fillEdge(4, 'k');
  kx.call("kxDef", {"int[3]", "a", "{1, 2, 3}"});
  kx.call("kxDef", {"LPSTR*", "pp", static_cast<int>(chars)});
  kx.call("kxTypeDef", {"char[2]", "C2"});
  kx.call("kxDef", {"C2*", "cp", static_cast<int>(chars)});
  kx.call("kxDef", {"LPINT", "bad", static_cast<int>(guard::kUnmapped)});
  kx.call("kxStructDef", {"H"});
  kx.call("kxFieldDef", {"LPINT", "ip"});
  kx.call("kxFieldDef", {"LPSTR*", "sp"});
  kx.call("kxStructEnd");
  kx.call("kxDef", {"H*", "h", static_cast<int>(guard::kUnmapped)});  // its pointers cannot be read
  // Two elements of two bytes fill the readable part exactly. Neither has a terminator, so each
  // gives one character.
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"cp", 2, ","}), "k,k");
  // A base of 0 stands for the address of a, which is known only at run time. The count 0x7FFFFFFF
  // times 4 bytes does not fit in 32 bits: cut to that width it would be 0xFFFFFFFC. The field sp
  // is at offset 4 of H, hence its base of kUnmapped + 4.
  struct { const char* command; const char* ref; int count; uint32_t base; } rows[] = {
      {"kxItemize", "p", 3, ints},
      {"kxItemize", "p", 0x7FFFFFFF, ints},
      {"kxItemize", "a", 0x7FFFFFFF, 0},
      {"kxItemize", "bad", 1, guard::kUnmapped},
      {"kxItemize", "h->ip", 1, guard::kUnmapped},
      {"kxStrItemize", "h->sp", 1, guard::kUnmapped + 4},
      {"kxItemize", "cp", 3, chars},
      {"kxStrItemize", "cp", 3, chars},
      {"kxStrItemize", "pp", 2, chars},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " " + r.ref + " " + std::to_string(r.count));
    tolerate(kx, false);
    EXPECT_KX_ERROR(kx.call(r.command, {r.ref, r.count, ","}), 713);
    EXPECT_KX_INT(kx.call("kxLastError"), 0);
    tolerate(kx, true);
    uint32_t base = r.base ? r.base : static_cast<uint32_t>(kx.intOf("kxPtr", {"a"}));
    // When the elements themselves cannot all be read, one marker with the start address replaces
    // the whole list, even if the first elements are readable.
    EXPECT_KX_TEXT(kx.call(r.command, {r.ref, r.count, ","}), "*BADPTR*:" + std::to_string(base));
    EXPECT_KX_INT(kx.call("kxLastError"), 713);
  }
}

TEST(Itemize, ManyIntegersMatchFormattedText) {
  constexpr int kCount = 100000;
  KexalHost kx;
  // The array alone takes 400,000 bytes; the extra 1,024 leave room for whatever else the heap has
  // to hold.
  kx.heap(4 * kCount + 1024);
  ASSERT_TRUE(kx.call("kxDef", {"int[100000]", "big"}).ok());
  // Writes straight into the variable's memory, which spares 100,000 calls of kxSet.
  auto* values = reinterpret_cast<int32_t*>(kx.intOf("kxPtr", {"big"}));
  std::string expected;
  for (int i = 0; i < kCount; ++i) {
    // The sign alternates and the size grows: 0, -21473, 42946 and so on. The last value is
    // -2147278527, just inside the range of an int, so items from 1 to 11 characters occur. A
    // larger factor or count would overflow.
    values[i] = (i % 2 ? -1 : 1) * i * 21473;
    char item[16];
    std::snprintf(item, sizeof item, "%d", values[i]);
    if (i) expected += ',';
    expected += item;
  }
  EXPECT_KX_TEXT(kx.call("kxItemize", {"big", kCount, ","}), expected);
}

}  // namespace
