// kxStrGet, kxStrSet, kxStrLen and kxStrItemize of UTF-16 texts (arrays of,
// elements of and pointers to unsigned 2-byte types) through the entry
// points, in the code pages of kxControl(2), with bad pointers probed.
#include <cstring>
#include <string>
#include <vector>
#include "guard_pages.h"
#include "host_fixture.h"
#include "tolerance_rows.h"

namespace {

using guard::addr;
using Units = std::u16string;

// A heap with the wide types as the library defines them.
void wideHeap(KexalHost& kx) {
  kx.heap();
  kx.wideTypes();
}

void tolerate(KexalHost& kx, bool on) { kx.call("kxControl", {0, on ? 1 : 0}); }

// The code units at a variable of the heap, up to n of them.
Units unitsAt(KexalHost& kx, const char* ref, size_t n) {
  auto* p = reinterpret_cast<const char16_t*>(kx.intOf("kxPtr", {ref}));
  return Units(p, n);
}

const char kUtf8Cjk[] = "\xE4\xB8\xAD";               // U+4E2D
const char kUtf8Astral[] = "\xF0\x9F\x98\x80";        // U+1F600, a surrogate pair
const char kUtf8Replacement[] = "\xEF\xBF\xBD";       // U+FFFD

TEST(WideText, CodePageSettingTakesKnownPagesOnly) {
  KexalHost kx;
  EXPECT_KX_INT(kx.call("kxControl", {2}), 0) << "the ANSI code page at the start";
  EXPECT_KX_INT(kx.call("kxControl", {2, 65001}), 0);
  EXPECT_KX_INT(kx.call("kxControl", {2, 12345}), 65001) << "no such code page: ignored";
  EXPECT_KX_INT(kx.call("kxControl", {2, -1}), 65001);
  EXPECT_KX_INT(kx.call("kxControl", {2, "932"}), 65001) << "a text does not count";
  EXPECT_KX_INT(kx.call("kxControl", {2, 932}), 65001);
  EXPECT_KX_INT(kx.call("kxControl", {2, 0}), 932);
  EXPECT_KX_INT(kx.call("kxControl", {2}), 0);
}

// Host text to code units and back, in UTF-8, in two ANSI code pages and in
// the default (the system's ANSI code page).
TEST(WideText, RoundTripsInEachCodePage) {
  struct Row {
    int codePage;
    std::string text;  // host text in that code page
    Units units;       // what kxStrSet stores
  } rows[] = {
      {65001, "", u""},
      {65001, "plain", u"plain"},
      {65001, "caf\xC3\xA9", u"caf\u00E9"},
      {65001, std::string("a") + kUtf8Cjk + "b", u"a\u4E2Db"},
      {65001, std::string(kUtf8Astral) + "!", u"\U0001F600!"},
      {1252, "caf\xE9", u"caf\u00E9"},
      {1252, "\x80", u"\u20AC"},
      {932, "\x92\x86", u"\u4E2D"},
      {932, "a\x82\xA0z", u"a\u3042z"},
  };
  KexalHost kx;
  wideHeap(kx);
  kx.call("kxDef", {"WCHAR[16]", "w"});
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.codePage) + " " + r.text);
    kx.call("kxControl", {2, r.codePage});
    EXPECT_KX_TEXT(kx.call("kxStrSet", {"w", r.text}), r.text);
    EXPECT_EQ(unitsAt(kx, "w", r.units.size() + 1), r.units + u'\0');
    EXPECT_KX_TEXT(kx.call("kxStrGet", {"w"}), r.text);
    EXPECT_KX_INT(kx.call("kxStrLen", {"w"}), static_cast<int>(r.units.size()));
  }
  // The default is whatever ANSI code page the system has.
  kx.call("kxControl", {2, 0});
  char acpText[8] = {};
  wchar_t e = L'\u00E9';
  BOOL lacks = FALSE;
  WideCharToMultiByte(CP_ACP, 0, &e, 1, acpText, sizeof acpText - 1, nullptr, &lacks);
  if (!lacks) {
    EXPECT_KX_TEXT(kx.call("kxStrSet", {"w", acpText}), acpText);
    EXPECT_EQ(unitsAt(kx, "w", 2), Units(u"\u00E9") + u'\0');
    EXPECT_KX_TEXT(kx.call("kxStrGet", {"w"}), acpText);
  }
}

// Characters a code page lacks become the system's look-alike or default
// character, and what is not valid input becomes the replacement
// character: no call fails for it.
TEST(WideText, InvalidOrUnrepresentableTextIsReplaced) {
  struct Row {
    int codePage;
    Units stored;        // code units put into the array with kxSet
    std::string text;    // what kxStrGet gives
  } rows[] = {
      {65001, u"a\xD800" u"b", std::string("a") + kUtf8Replacement + "b"},
      {65001, u"\xDE00", kUtf8Replacement},
      {1252, u"a\u4E2Db", "a?b"},
      {1252, u"\u0101", "a"},  // the system's best fit
      {1252, u"x\xD800", "x?"},
  };
  KexalHost kx;
  wideHeap(kx);
  kx.call("kxDef", {"WCHAR[8]", "w"});
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.codePage) + " " + r.text);
    kx.call("kxControl", {2, r.codePage});
    auto* p = reinterpret_cast<char16_t*>(kx.intOf("kxPtr", {"w"}));
    std::memcpy(p, (r.stored + u'\0').data(), 2 * (r.stored.size() + 1));
    EXPECT_KX_TEXT(kx.call("kxStrGet", {"w"}), r.text);
    EXPECT_KX_INT(kx.call("kxStrLen", {"w"}), static_cast<int>(r.stored.size()));
  }
  kx.call("kxControl", {2, 65001});
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"w[1]"}), kUtf8Replacement) << "a lone surrogate alone";
  // Host text that is not UTF-8 is stored with the replacement character,
  // and the result shows what was stored.
  kx.call("kxControl", {2, 65001});
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"w", "a\xFF" "b"}),
                 std::string("a") + kUtf8Replacement + "b");
  EXPECT_EQ(unitsAt(kx, "w", 4), Units(u"a\uFFFDb") + u'\0');
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"w", "\xC3"}), kUtf8Replacement) << "a cut sequence";
  EXPECT_KX_INT(kx.call("kxLastError"), 0);
}

// The array's count bounds the text as it bounds a char array: its units
// but one and a terminator; a pair that does not fit is left out whole.
TEST(WideText, ArrayCountBoundsTheText) {
  struct Row {
    const char* text;    // UTF-8
    std::string result;  // what kxStrSet gives and kxStrGet reads back
    Units units;         // the array's 4 units afterwards
  } rows[] = {
      {"", "", Units(u"\0\0\0\0", 4)},
      {"abc", "abc", Units(u"abc\0", 4)},
      {"abcd", "abc", Units(u"abc\0", 4)},
      {"abcdefgh", "abc", Units(u"abc\0", 4)},
      {"ab\xF0\x9F\x98\x80", "ab", Units(u"ab\0\0", 4)},
      {"a\xF0\x9F\x98\x80", std::string("a") + kUtf8Astral, Units(u"a\U0001F600\0", 4)},
      {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD",
       Units(u"\u4E2D\u4E2D\u4E2D\0", 4)},
  };
  KexalHost kx;
  wideHeap(kx);
  kx.call("kxControl", {2, 65001});
  kx.call("kxDef", {"WORD", "before", 0x1111});
  kx.call("kxDef", {"WCHAR[4]", "w"});
  kx.call("kxDef", {"WORD", "after", 0x2222});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    kx.call("kxHexSet", {"w", "0000000000000000"});
    EXPECT_KX_TEXT(kx.call("kxStrSet", {"w", r.text}), r.result);
    EXPECT_EQ(unitsAt(kx, "w", 4), r.units);
    EXPECT_KX_TEXT(kx.call("kxStrGet", {"w"}), r.result);
    EXPECT_KX_INT(kx.call("kxGet", {"before"}), 0x1111);
    EXPECT_KX_INT(kx.call("kxGet", {"after"}), 0x2222);
  }
  // Without a terminator the text is the units but the last; a pair that
  // the cut would part is left out, and the length runs to the array's end.
  ASSERT_TRUE(kx.call("kxHexSet", {"w", "0078007800780078"}).ok());
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"w"}), "xxx");
  EXPECT_KX_INT(kx.call("kxStrLen", {"w"}), 4);
  ASSERT_TRUE(kx.call("kxHexSet", {"w", "DE00D83D00780078"}).ok());
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"w"}), "xx");
}

// A single unit is one character, as a single char is; other types that
// hold 2-byte unsigned integers are texts too; numbers stay numbers.
TEST(WideText, ElementsAndOtherUnsignedTypes) {
  KexalHost kx;
  wideHeap(kx);
  kx.call("kxControl", {2, 65001});
  kx.call("kxDef", {"WCHAR[4]", "w", "{104, 105, 0, 7}"});
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"w"}), "hi") << "initialization lists take numbers";
  EXPECT_KX_INT(kx.call("kxGet", {"w[1]"}), 105);
  EXPECT_KX_TEXT(kx.call("kxHexGet", {"w"}), "0007000000690068");
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"w[1]"}), "i");
  EXPECT_KX_INT(kx.call("kxStrLen", {"w[1]"}), 1);
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"w[2]", "\xC3\xA9xyz"}), "\xC3\xA9");
  EXPECT_EQ(unitsAt(kx, "w", 4), Units(u"hi\u00E9\x07", 4)) << "no terminator after one unit";
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"w[2]", kUtf8Astral}), "") << "a pair is not one unit";
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"w[2]", ""}), "");
  EXPECT_KX_INT(kx.call("kxGet", {"w[3]"}), 7);
  for (const char* type : {"WORD[6]", "USHORT[6]", "__uint16[6]"}) {
    SCOPED_TRACE(type);
    std::string name = std::string("v") + type[0];
    kx.call("kxDef", {type, name.c_str()});
    EXPECT_KX_TEXT(kx.call("kxStrSet", {name.c_str(), kUtf8Cjk}), kUtf8Cjk);
    EXPECT_KX_INT(kx.call("kxGet", {(name + "[0]").c_str()}), 0x4E2D);
  }
  int n = 0;
  for (const char* refused : {"short[4]", "DWORD[2]", "__uint8[4]", "LPDWORD"}) {
    std::string name = "r" + std::to_string(n++);
    kx.call("kxDef", {refused, name});
    EXPECT_KX_ERROR(kx.call("kxStrGet", {name}), 716) << refused;
    EXPECT_KX_ERROR(kx.call("kxStrSet", {name, "x"}), 716) << refused;
    EXPECT_KX_ERROR(kx.call("kxStrLen", {name}), 716) << refused;
  }
}

// Behind a pointer the text runs to its terminator, written in full with
// it; targets in the heap, in a block of kxMemAlloc and in the host's memory.
TEST(WideText, PointersInAndOutsideTheHeap) {
  static char16_t hostText[] = u"host \u00E9 \U0001F600";
  KexalHost kx;
  wideHeap(kx);
  kx.call("kxControl", {2, 65001});
  kx.call("kxDef", {"WCHAR[8]", "w"});
  kx.call("kxDef", {"LPWSTR", "pw", kx.intOf("kxPtr", {"w"})});
  kx.call("kxDef", {"LPWSTR", "ph", addr(hostText)});
  int block = kx.intOf("kxMemAlloc", {64});
  std::memset(reinterpret_cast<void*>(block), 'X', 64);
  kx.call("kxDef", {"LPWSTR", "pb", block});
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"ph"}), "host \xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_KX_INT(kx.call("kxStrLen", {"ph"}), 9);
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"pw", "\xE4\xB8\xAD!"}), "\xE4\xB8\xAD!");
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"w"}), "\xE4\xB8\xAD!");
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"pb", "0123456789\xC3\xA9"}), "0123456789\xC3\xA9");
  const auto* b = reinterpret_cast<const char16_t*>(block);
  EXPECT_EQ(Units(b, 12), Units(u"0123456789\u00E9") + u'\0');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block) + 24, 40), std::string(40, 'X'));
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"pb"}), "0123456789\xC3\xA9");
  EXPECT_KX_INT(kx.call("kxStrLen", {"pb"}), 11);
  // A long text outside the heap, past any room kept on the stack.
  std::string longText(3000, 'q');
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"pb", "ok"}), "ok");
  int big = kx.intOf("kxMemAlloc", {2 * 3001});
  kx.call("kxSet", {"pb", big});
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"pb", longText}), longText);
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"pb"}), longText);
  EXPECT_KX_INT(kx.call("kxStrLen", {"pb"}), 3000);
  // A pointer to an array type of units is bounded by that array.
  kx.call("kxTypeDef", {"WCHAR[5]", "W5"});
  kx.call("kxDef", {"W5*", "p5", block});
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"p5", "abcdefgh"}), "abcd");
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"p5"}), "abcd");
  EXPECT_KX_INT(kx.call("kxLastError"), 0);
}

TEST(WideText, BadPointersAnswer713OrTheToleratedResult) {
  uint32_t readOnly = guard::readOnlyPage();
  // Units without a terminator up to the unreadable page.
  uint32_t unterminated = guard::fillEdge(6, 'x');
  uint32_t guarded = guard::pageWith(PAGE_READWRITE | PAGE_GUARD);
  uint32_t noAccess = guard::pageWith(PAGE_NOACCESS);
  KexalHost kx;
  wideHeap(kx);
  kx.call("kxStructDef", {"H"});
  kx.call("kxFieldDef", {"LPWSTR", "s"});
  kx.call("kxStructEnd");
  kx.call("kxDef", {"LPWSTR", "null"});
  kx.call("kxDef", {"LPWSTR", "run", static_cast<int>(unterminated)});
  kx.call("kxDef", {"LPWSTR", "ro", static_cast<int>(readOnly)});
  kx.call("kxDef", {"LPWSTR", "gp", static_cast<int>(guarded)});
  kx.call("kxDef", {"LPWSTR", "na", static_cast<int>(noAccess)});
  kx.call("kxDef", {"H*", "h", static_cast<int>(guard::kUnmapped)});  // h->s cannot be read
  expectToleranceRows(kx, {
      {"kxStrLen", {"null"}, ""},
      {"kxStrLen", {"run"}, ""},
      {"kxStrLen", {"gp"}, ""},
      {"kxStrLen", {"h->s"}, ""},
      {"kxStrGet", {"null"}, "*BADPTR*:0"},
      {"kxStrGet", {"run"}, "*BADPTR*:" + std::to_string(unterminated)},
      {"kxStrGet", {"gp"}, "*BADPTR*:" + std::to_string(guarded)},
      {"kxStrGet", {"na"}, "*BADPTR*:" + std::to_string(noAccess)},
      {"kxStrGet", {"h->s"}, "*BADPTR*:16"},
      {"kxStrSet", {"null", "abc"}, "abc"},
      {"kxStrSet", {"ro", "abc"}, "abc"},
      {"kxStrSet", {"gp", "abc"}, "abc"},
      {"kxStrSet", {"run", "abcd"}, "abcd"},
      {"kxStrSet", {"h->s", "abc"}, "abc"},
  });
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(readOnly), 0x5A5A5A5Au);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(unterminated), 6), "xxxxxx");
  EXPECT_TRUE(guard::guardIsSet(guarded)) << "the guard page keeps its guard";
  // Two units fit before the edge: the text and its terminator are written.
  tolerate(kx, false);
  EXPECT_KX_TEXT(kx.call("kxStrSet", {"run", "ab"}), "ab");
  EXPECT_KX_TEXT(kx.call("kxStrGet", {"run"}), "ab");
}

TEST(WideText, ItemizeWidePointersAndArrays) {
  static char16_t one[] = u"\u00E9t\u00E9", two[] = u"";
  KexalHost kx;
  wideHeap(kx);
  kx.call("kxControl", {2, 65001});
  kx.call("kxDef", {"LPWSTR[3]", "ps"});
  kx.call("kxSet", {"ps[0]", addr(one)});
  kx.call("kxSet", {"ps[1]", addr(two)});
  kx.call("kxSet", {"ps[2]", addr(one + 1)});
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"ps", 3, ","}), "\xC3\xA9t\xC3\xA9,,t\xC3\xA9");
  kx.call("kxTypeDef", {"WCHAR[4]", "W4"});
  kx.call("kxDef", {"W4[3]", "as"});
  kx.call("kxStrSet", {"as[0]", "ab"});
  kx.call("kxStrSet", {"as[2]", "\xF0\x9F\x98\x80z"});
  ASSERT_TRUE(kx.call("kxHexSet", {"as[1]", "0078007800780078"}).ok());
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"as", 3, ","}), "ab,xxx,\xF0\x9F\x98\x80z");
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"as", 3}), "ab\txxx\t\xF0\x9F\x98\x80z");
  // An unreadable pointer answers as a char pointer's does.
  kx.call("kxSet", {"ps[1]", 0});
  EXPECT_KX_ERROR(kx.call("kxStrItemize", {"ps", 3, ","}), 713);
  tolerate(kx, true);
  EXPECT_KX_TEXT(kx.call("kxStrItemize", {"ps", 2, ","}), "\xC3\xA9t\xC3\xA9,*BADPTR*:0");
  EXPECT_KX_INT(kx.call("kxLastError"), 713);
  kx.call("kxDef", {"LPDWORD[2]", "dp"});
  EXPECT_KX_ERROR(kx.call("kxStrItemize", {"dp", 2}), 716);
  EXPECT_KX_ERROR(kx.call("kxStrItemize", {"as[0]", 2}), 719) << "elements of units are not texts";
}

}  // namespace
