// kxHexGet, kxHexSet, kxStrGet, kxStrSet and kxStrLen through the entry
// points: objects as hexadecimal bytes, and text in characters, character
// arrays and behind character pointers, with bad pointers probed.
#include <string>
#include <vector>
#include "guard_pages.h"
#include "host_fixture.h"
#include "tolerance_rows.h"

namespace {

using guard::addr;

// Sets the tolerance for bad pointers. While it is off, the bad accesses probed here answer error
// 713 and leave kxLastError at 0. While it is on, the same calls succeed with a substitute result
// and kxLastError gives 713.
void tolerate(KexalHost& kx, bool on) { kx.call("kxControl", {0, on ? 1 : 0}); }

TEST(Hex, GetShowsBytesMostSignificantFirst) {
  // The last byte in memory is shown first. The char[3] "ab" lies in memory as 61 62 00 and reads
  // back as "006261", terminator included, while the short -2 is 0xFFFE and gives "FFFE".
  struct { const char* type; Arg value; const char* hex; } rows[] = {
      {"int", 1, "00000001"},       {"short", -2, "FFFE"},
      {"char[3]", "ab", "006261"},  {"double", 1.0, "3FF0000000000000"},
      {"DWORD", -1, "FFFFFFFF"},    {"__uint8", 171, "AB"},
  };
  KexalHost kx;
  kx.heap();
  int n = 0;
  for (auto& r : rows) {
    SCOPED_TRACE(r.type);
    // All rows share one host, so each needs a variable name of its own: v0, v1 and so on.
    std::string name = "v" + std::to_string(n++);
    ASSERT_TRUE(kx.call("kxDef", {r.type, name.c_str(), r.value}).ok());
    EXPECT_KX_TEXT(kx.call("kxHexGet", {name.c_str()}), r.hex);
  }
}

TEST(Hex, SetReadsPairsIntoBytesFromTheLast) {
  // The last pair goes to the lowest byte, so "0000000A" stores 10. Characters that are not
  // hexadecimal digits are not refused: "000000Y9" stores 0x99. Nine characters are accepted for a
  // 4-byte int and the ninth has no effect, so "000000001" stores 0.
  struct { const char* hex; int32_t stored; } rows[] = {
      {"0000000A", 10},          {"0000000a", 10},        {"0000001G", 16},
      {"000000001", 0},          {"12345678", 0x12345678}, {"FEDCBA98", static_cast<int32_t>(0xFEDCBA98)},
      {"fedcba98", static_cast<int32_t>(0xFEDCBA98)},     {"000000Y9", 0x99},
      {"0000 0 P", 0},           {"0000001:", 0x10},
  };
  KexalHost kx;
  kx.heap();
  // The variables defined before and after v are checked in each row, to catch bytes written
  // outside the object.
  kx.call("kxDef", {"int", "before", 0x11111111});
  kx.call("kxDef", {"int", "v"});
  kx.call("kxDef", {"int", "after", 0x22222222});
  for (auto& r : rows) {
    SCOPED_TRACE(r.hex);
    // Refilling v with a nonzero pattern shows any byte that kxHexSet leaves unwritten. Without
    // it, the value of the row before could hide the gap.
    kx.call("kxSet", {"v", 0x5A5A5A5A});
    EXPECT_KX_TEXT(kx.call("kxHexSet", {"v", r.hex}), "");
    EXPECT_KX_INT(kx.call("kxGet", {"v"}), r.stored);
    EXPECT_KX_INT(kx.call("kxGet", {"before"}), 0x11111111);
    EXPECT_KX_INT(kx.call("kxGet", {"after"}), 0x22222222);
  }
}

TEST(Hex, SetRefusesWrongLengthAndWritesNothing) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"int", "v", 77});
  // The lengths are 6, 0, 7, 10 and 11 for an object of 4 bytes. Half the length, rounded down,
  // has to equal the size: 7 gives 3 and 11 gives 5, both refused, while 8 and 9 both give 4.
  for (const char* hex : {"000000", "", "0000000", "0000000000", "00000000000"}) {
    SCOPED_TRACE(hex);
    EXPECT_KX_ERROR(kx.call("kxHexSet", {"v", hex}), 732);
    EXPECT_KX_INT(kx.call("kxGet", {"v"}), 77);
  }
}

TEST(Hex, SetWithWhatGetGaveLeavesObjectUnchanged) {
  KexalHost kx;
  kx.heap();
  // The fields take 8 + 2 + 5 = 15 bytes, and alignment to the double rounds the size up to 16.
  // The text therefore has 32 digits and covers the padding byte too.
  kx.call("kxStructDef", {"S"});
  kx.call("kxFieldDef", {"double", "d"});
  kx.call("kxFieldDef", {"short", "s"});
  kx.call("kxFieldDef", {"char[5]", "c"});
  kx.call("kxStructEnd");
  kx.call("kxDef", {"S", "s", "{-2.75, -300, abcd}"});
  std::string hex = kx.textOf("kxHexGet", {"s"});
  EXPECT_EQ(hex.size(), 2 * 16u);
  EXPECT_KX_TEXT(kx.call("kxHexSet", {"s", hex}), "");
  EXPECT_KX_TEXT(kx.call("kxHexGet", {"s"}), hex);
  // Reading the fields one by one shows that the values survived, which comparing two hexadecimal
  // texts alone would not tell if both calls erred in the same way.
  EXPECT_EQ(kx.call("kxGet", {"s.d"}).floatValue, -2.75);
  EXPECT_KX_INT(kx.call("kxGet", {"s.s"}), -300);
  EXPECT_KX_TEXT(kx.call("kxGet", {"s.c"}), "abcd");
}

TEST(Hex, UnreadableOrUnwritableTargetIsProbed) {
  uint32_t readOnly = guard::readOnlyPage();
  KexalHost kx;
  kx.heap();
  // The pointer variables themselves lie in the heap and can be read. It is the int behind each of
  // them that is out of reach, read-only or cut off by the page end.
  kx.call("kxDef", {"LPINT", "bad", static_cast<int>(guard::kUnmapped)});
  kx.call("kxDef", {"LPINT", "ro", static_cast<int>(readOnly)});
  // Two readable bytes remain before the unreadable page, so a 4-byte int at this address starts
  // at offset 4094 and has its upper half out of reach. Probing the first byte alone would miss
  // this.
  kx.call("kxDef", {"LPINT", "edge", static_cast<int>(guard::fillEdge(2, 0x11))});
  EXPECT_KX_ERROR(kx.call("kxHexGet", {"*bad"}), 713);
  EXPECT_KX_ERROR(kx.call("kxHexGet", {"*edge"}), 713) << "half the int lies in the next page";
  EXPECT_KX_ERROR(kx.call("kxHexSet", {"*bad", "00000001"}), 713);
  EXPECT_KX_ERROR(kx.call("kxHexSet", {"*ro", "00000001"}), 713);
  EXPECT_KX_ERROR(kx.call("kxHexSet", {"*edge", "00000001"}), 713);
  EXPECT_KX_ERROR(kx.call("kxHexSet", {"*bad", "001"}), 732) << "the length is checked first";
  EXPECT_KX_TEXT(kx.call("kxHexGet", {"*ro"}), "5A5A5A5A") << "readable is enough to read";
  EXPECT_KX_INT(kx.call("kxLastError"), 0);

  tolerate(kx, true);
  // Under the tolerance a failed read gives "*BADPTR*:" and the decimal address of the target, and
  // a failed write gives back the text it was passed, as if it had been stored.
  struct { const char* command; std::vector<Arg> args; std::string text; } rows[] = {
      {"kxHexGet", {"*bad"}, "*BADPTR*:16"},
      {"kxHexGet", {"*edge"}, "*BADPTR*:" + std::to_string(guard::edgePage() + 4094)},
      {"kxHexSet", {"*bad", "00000001"}, "00000001"},
      {"kxHexSet", {"*ro", "0000000A"}, "0000000A"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.command + std::string(" ") + r.text);
    EXPECT_KX_TEXT(kx.call(r.command, r.args), r.text);
    EXPECT_KX_INT(kx.call("kxLastError"), 713);
  }
  // The tolerated kxHexSet on *ro returned its text as a success would, so the page itself has to
  // be looked at to see that nothing was written.
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(readOnly), 0x5A5A5A5Au);
}

TEST(Str, LengthOfCharactersArraysAndPointers) {
  // The characters are static because the script variables keep just their address, which must
  // stay valid for as long as the host uses it.
  static const char hello[] = "hello";
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"char", "c", "x"});
  kx.call("kxDef", {"char", "z"});
  kx.call("kxDef", {"char[10]", "a", "abc"});
  // An array of one character counts as a single character, length 1, even though nothing has been
  // stored in it. The plain char z behaves the same way.
  kx.call("kxDef", {"char[1]", "one"});
  kx.call("kxDef", {"LPSTR", "p", addr(hello)});
  // This address is that of the terminator of "hello", so e points to an empty text of length 0.
  kx.call("kxDef", {"LPSTR", "e", addr(hello + 5)});
  // A full array counts its own bytes, not those of the variable after it.
  kx.call("kxDef", {"char[8]", "full"});
  kx.call("kxDef", {"char[4]", "next", "xyz"});
  // kxStrSet keeps the last byte of an array for the terminator, so the eight bytes are filled
  // with 'h' (0x68) through kxHexSet instead.
  ASSERT_TRUE(kx.call("kxHexSet", {"full", "6868686868686868"}).ok());
  struct { const char* ref; int length; } rows[] = {
      {"c", 1}, {"z", 1}, {"one", 1}, {"a", 3}, {"p", 5}, {"e", 0}, {"a[1]", 1}, {"p[2]", 1},
      {"full", 8}, {"next", 3},
  };
  // The references a[1] and p[2] name one character, not the text that starts there, so both have
  // length 1.
  for (auto& r : rows) EXPECT_KX_INT(kx.call("kxStrLen", {r.ref}), r.length) << r.ref;
}

TEST(Str, GetAndSetThroughEachForm) {
  static const char hello[] = "hello";
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"char", "c", "q"});
  kx.call("kxDef", {"char[4]", "a"});
  // An int defined after the 4-byte array shows whether a text that is too long spills over the
  // array's end.
  kx.call("kxDef", {"int", "after", 0x33333333});
  kx.call("kxDef", {"LPSTR", "p", addr(hello)});
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"c"}), "q");
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"p"}), "hello");
  uint32_t array = static_cast<uint32_t>(kx.intOf("kxPtr", {"a"}));
  // The array has 4 bytes, so "hello" is cut to three characters and a terminator. The call
  // returns the text as stored, not as passed.
  Outcome set = kx.call("kxStrSet", {"a", "hello"});
  EXPECT_KX_TEXT(set, "hel");
  EXPECT_EQ(set.stringAddress, array) << "the stored text is handed out in place";
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"a"}), "hel");
  // A shorter text over "hel" needs its own terminator at index 2. Without it the old 'l' would
  // still be read.
  kx.call("kxStrSet", {"a", "he"});
  Outcome got = kx.call("kxStrGet", {"a"});
  EXPECT_KX_TEXT(got, "he");
  EXPECT_EQ(got.stringAddress, array);
  kx.call("kxStrSet", {"a", "hel"});
  EXPECT_EQ(kx.call("kxStrGet", {"p"}).stringAddress, static_cast<uint32_t>(addr(hello)));
  EXPECT_KX_INT(kx.call("kxGet", {"after"}), 0x33333333);
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"a", ""}), "");
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"a"}), "");
  EXPECT_KX_INT(kx.call("kxStrLen", {"a"}), 0);
  // A single character has no room for a terminator: the first character of the text is stored and
  // the rest is dropped.
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"c", "xyz"}), "x");
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"c"}), "x");
}

TEST(Str, SetThroughPointerToBlockWritesTextAndTerminator) {
  KexalHost kx;
  kx.heap();
  int block = kx.intOf("kxMemAlloc", {16});
  // Filling the block with 'X' first makes both the terminator and the first untouched byte
  // visible.
  kx.call("kxMemFill", {block, 16, 'X'});
  kx.call("kxDef", {"LPSTR", "p", block});
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"p", "hello"}), "hello");
  const char* bytes = reinterpret_cast<const char*>(block);
  // The length 16 is given on both sides because the data holds a zero byte, at which a plain C
  // string would end. It is made up of 5 letters, the terminator and 10 bytes left as they were.
  EXPECT_EQ(std::string(bytes, 16), std::string("hello\0XXXXXXXXXX", 16));
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"p"}), "hello");
  EXPECT_KX_INT(kx.call("kxStrLen", {"p"}), 5);
}

TEST(Str, PointerToArrayTypeUsesTheArraySize) {
  KexalHost kx;
  kx.heap();
  ASSERT_TRUE(kx.call("kxTypeDef", {"char[20]", "Name"}).ok());
  int block = kx.intOf("kxMemAlloc", {32});
  kx.call("kxMemFill", {block, 32, 'X'});
  // A plain LPSTR says nothing about the room behind it, so a text is written in full. A pointer
  // to char[20] carries a size, and the text is cut to it.
  kx.call("kxDef", {"Name*", "q", block});
  // Of 26 letters the first 19, a to s, are kept and byte 19 takes the terminator. The 12 bytes
  // from 20 to 31 must still be 'X'.
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"q", "abcdefghijklmnopqrstuvwxyz"}), "abcdefghijklmnopqrs");
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"q"}), "abcdefghijklmnopqrs");
  EXPECT_KX_INT(kx.call("kxStrLen", {"q"}), 19);
  const char* bytes = reinterpret_cast<const char*>(block);
  EXPECT_EQ(bytes[19], '\0');
  EXPECT_EQ(std::string(bytes + 20, 12), std::string(12, 'X'));
}

TEST(Str, OtherTypesAreRefused) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"int", "i"});
  kx.call("kxDef", {"int[3]", "ia"});
  kx.call("kxDef", {"LPINT", "ip"});
  kx.call("kxDef", {"LPSTR*", "pp"});
  kx.call("kxTypeDef", {"char[4]", "C4"});
  kx.call("kxDef", {"C4[2]", "aa"});
  kx.call("kxTypeDef", {"int[2]", "I2"});
  kx.call("kxDef", {"I2*", "pi2"});
  // What counts is what lies directly behind the reference. A pointer to a character array is
  // accepted, but an array of such arrays (aa), a pointer to character pointers (pp) and a pointer
  // to an int array (pi2) are refused.
  for (const char* ref : {"i", "ia", "ip", "pp", "aa", "pi2"}) {
    SCOPED_TRACE(ref);
    EXPECT_KX_ERROR(kx.call("kxStrGet", {ref}), 716);
    EXPECT_KX_ERROR(kx.call("kxStrSet", {ref, "x"}), 716);
    EXPECT_KX_ERROR(kx.call("kxStrLen", {ref}), 716);
  }
  EXPECT_KX_ERROR(kx.call("kxStrGet", {"nope"}), 701);
  EXPECT_KX_ERROR(kx.call("kxHexGet", {"nope"}), 701);
  // The reference is parsed before the length is compared: "00" is also too short for an int, yet
  // the answer is 704 and not 732.
  EXPECT_KX_ERROR(kx.call("kxHexSet", {"i[", "00"}), 704);
}

TEST(Str, EveryCommandNeedsTheHeap) {
  // The host is left without a heap on purpose. The variable v does not exist either, so 709
  // instead of 701 shows that the heap is tested first.
  KexalHost kx;
  struct { const char* command; std::vector<Arg> args; } rows[] = {
      {"kxHexGet", {"v"}}, {"kxHexSet", {"v", "00"}}, {"kxStrGet", {"v"}},
      {"kxStrSet", {"v", "x"}}, {"kxStrLen", {"v"}},
  };
  for (auto& r : rows) EXPECT_KX_ERROR(kx.call(r.command, r.args), 709) << r.command;
}

TEST(Str, BadPointersAnswer713OrTheToleratedResult) {
  uint32_t readOnly = guard::readOnlyPage();
  // Text without a terminator up to the unreadable page.
  uint32_t unterminated = guard::fillEdge(6, 'x');
  KexalHost kx;
  kx.heap();
  kx.call("kxStructDef", {"H"});
  kx.call("kxFieldDef", {"LPSTR", "s"});
  kx.call("kxStructEnd");
  kx.call("kxDef", {"LPSTR", "null"});
  kx.call("kxDef", {"LPSTR", "run", static_cast<int>(unterminated)});
  kx.call("kxDef", {"LPSTR", "ro", static_cast<int>(readOnly)});
  kx.call("kxDef", {"H*", "h", static_cast<int>(guard::kUnmapped)});  // h->s cannot be read
  expectToleranceRows(kx, {
      {"kxStrLen", {"null"}, ""},
      {"kxStrLen", {"run"}, ""},
      {"kxStrLen", {"h->s"}, ""},
      {"kxStrGet", {"null"}, "*BADPTR*:0"},
      {"kxStrGet", {"run"}, "*BADPTR*:" + std::to_string(unterminated)},
      {"kxStrGet", {"h->s"}, "*BADPTR*:16"},
      {"kxStrSet", {"null", "abc"}, "abc"},
      {"kxStrSet", {"ro", "abc"}, "abc"},
      {"kxStrSet", {"run", "0123456789"}, "0123456789"},
      {"kxStrSet", {"h->s", "abc"}, "abc"},
  });
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(readOnly), 0x5A5A5A5Au);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(unterminated), 6), "xxxxxx");
}

TEST(Str, ArrayRunningIntoUnreadableMemory) {
  // An 8-character array type whose last bytes end the readable page.
  uint32_t at = guard::fillEdge(8, 'y');
  KexalHost kx;
  kx.heap();
  kx.call("kxTypeDef", {"char[8]", "C8"});
  kx.call("kxDef", {"C8*", "q", static_cast<int>(at)});
  // All eight bytes are 'y' with no terminator. kxStrGet gives at most size - 1 characters, here
  // seven, while kxStrLen counts all eight.
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"q"}), "yyyyyyy") << "the array's own bytes are readable";
  EXPECT_KX_INT(kx.call("kxStrLen", {"q"}), 8) << "counted to the array's end, not past it";
  EXPECT_KX_INT(kx.call("kxLastError"), 0);
  // One byte further on, the array's last byte is unreadable.
  kx.call("kxSet", {"q", static_cast<int>(at + 1)});
  EXPECT_KX_ERROR(kx.call("kxStrLen", {"q"}), 713);
  tolerate(kx, true);
  EXPECT_KX_INT(kx.call("kxStrLen", {"q"}), 0);
  EXPECT_KX_INT(kx.call("kxLastError"), 713);
}

}  // namespace
