// Value conversion through kxSet and kxGet: every kind, the flags of host
// values, texts in place, and the tolerance of bad pointers.
#include <windows.h>
#include <cstring>
#include <string>
#include "base/errors.h"
#include "guard_pages.h"
#include "host_fixture.h"
#include "literal_text.h"

namespace {

// Handle put into the literals written by hand below; the loads through it expect 32-bit integers.
constexpr uint32_t kIntHandle = freshHandle(4);

// An expected host value: flags and the fields they make valid.
struct Value {
  // 1 stands for an integer, 2 for a text and 3 for both at once; a field whose bit is clear is
  // not compared.
  uint32_t flags;
  int32_t i;
  const char* text;
};

// The ASSERT leaves only this helper when the call failed, so the calling test goes on with its
// next row.
void expectValue(const Outcome& o, const Value& v) {
  ASSERT_TRUE(o.ok()) << o.text;
  EXPECT_EQ(o.typeFlags, v.flags);
  if (v.flags & VALUE_INT) EXPECT_EQ(o.intValue, v.i);
  if (v.flags & VALUE_TEXT) EXPECT_EQ(o.text, v.text);
}

// The answer of the store is checked as well as the load after it, because kxSet hands back the
// value as it fits the variable: 300 in an __int8 gives 300 - 256 = 44, 200 gives -56, and 70000
// in a WORD gives 70000 - 65536 = 4464. A DWORD above 2147483647 comes back as the signed integer
// plus its decimal text, so 3000000000 is also -1294967296, while pointers stay plain integers. A
// character array keeps one byte for the terminator, except that char[1] still holds one letter.
TEST(Convert, StoreAndLoadEveryScalarKind) {
  KexalHost kx;
  kx.heap();
  struct { const char* type; Arg value; Value stored, loaded; } rows[] = {
      {"__int8", "300", {1, 44, ""}, {1, 44, ""}},
      {"__int8", "200", {1, -56, ""}, {1, -56, ""}},
      {"char", "xyz", {2, 0, "x"}, {2, 0, "x"}},
      {"char", "", {2, 0, ""}, {2, 0, ""}},
      {"short", "0x7F", {1, 127, ""}, {1, 127, ""}},
      {"short", "-32769", {1, 32767, ""}, {1, 32767, ""}},
      {"BYTE", "-1", {1, 255, ""}, {1, 255, ""}},
      {"WORD", "70000", {1, 4464, ""}, {1, 4464, ""}},
      {"int", " -12", {1, -12, ""}, {1, -12, ""}},
      {"int", 5, {1, 5, ""}, {1, 5, ""}},
      {"DWORD", "-1", {3, -1, "4294967295"}, {3, -1, "4294967295"}},
      {"DWORD", 3000000000u, {3, -1294967296, "3000000000"}, {3, -1294967296, "3000000000"}},
      {"DWORD", "2147483647", {1, 2147483647, ""}, {1, 2147483647, ""}},
      {"DWORD", "0x80000000", {3, INT32_MIN, "2147483648"}, {3, INT32_MIN, "2147483648"}},
      {"__uint16", "0xFFFF", {1, 65535, ""}, {1, 65535, ""}},
      {"LPSTR", 0x80000000u, {1, INT32_MIN, ""}, {1, INT32_MIN, ""}},
      {"LPSTR", "0x10", {1, 16, ""}, {1, 16, ""}},
      {"LPDWORD", "-1", {1, -1, ""}, {1, -1, ""}},
      {"char[4]", "hello", {2, 0, "hel"}, {2, 0, "hel"}},
      {"char[4]", "", {2, 0, ""}, {2, 0, ""}},
      {"char[1]", "xy", {2, 0, "x"}, {2, 0, "x"}},
      {"char[3]", 12, {2, 0, ""}, {2, 0, ""}},
  };
  int n = 0;
  for (auto& r : rows) {
    // All rows share one heap, so each needs a variable name of its own.
    std::string name = "v" + std::to_string(n++);
    SCOPED_TRACE(name + " " + r.type);
    kx.call("kxDef", {r.type, name});
    expectValue(kx.call("kxSet", {name, r.value}), r.stored);
    expectValue(kx.call("kxGet", {name}), r.loaded);
  }
}

TEST(Convert, Floats) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"float", "f"});
  kx.call("kxDef", {"double", "d"});
  Outcome o = kx.call("kxSet", {"f", 0.1});
  EXPECT_EQ(o.typeFlags, static_cast<uint32_t>(VALUE_FLOAT));
  EXPECT_EQ(o.floatValue, 0.1) << "the value as taken, before narrowing";
  o = kx.call("kxGet", {"f"});
  EXPECT_EQ(o.typeFlags, static_cast<uint32_t>(VALUE_FLOAT));
  // 0.1f widened to double differs from 0.1, so this exact comparison shows that the variable
  // holds the narrowed value.
  EXPECT_EQ(o.floatValue, static_cast<double>(0.1f));
  EXPECT_EQ(kx.call("kxSet", {"d", "2.5e3"}).floatValue, 2500.0);
  EXPECT_EQ(kx.call("kxGet", {"d"}).floatValue, 2500.0);
  EXPECT_EQ(kx.call("kxSet", {"d", 0.1}).floatValue, 0.1);
  EXPECT_EQ(kx.call("kxGet", {"d"}).floatValue, 0.1);
  EXPECT_KX_ERROR(kx.call("kxSet", {"d", "abc"}), 744);
  EXPECT_KX_ERROR(kx.call("kxSet", {"f", ""}), 744);
  EXPECT_EQ(kx.call("kxGet", {"d"}).floatValue, 0.1) << "a failed store writes nothing";
}

TEST(Convert, IntegerTextErrors) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"int", "i"});
  kx.call("kxDef", {"LPSTR", "p"});
  // A known value that the failing stores below must leave in place.
  kx.call("kxSet", {"i", 3});
  // A leading blank is accepted, as " -12" shows in the scalar rows, but a trailing one is
  // refused, as are a prefix or sign without digits.
  for (const char* text : {"12 ", "", "abc", "0x", "-", "1.5"}) {
    SCOPED_TRACE(text);
    EXPECT_KX_ERROR(kx.call("kxSet", {"i", text}), 720);
    EXPECT_KX_ERROR(kx.call("kxSet", {"p", text}), 720);
  }
  EXPECT_KX_INT(kx.call("kxGet", {"i"}), 3);
  // For a pointer, a text that starts with '#' is read as a reference literal, so its errors
  // differ from the 720 of a bad number.
  EXPECT_KX_ERROR(kx.call("kxSet", {"p", "#"}), 703);
  EXPECT_KX_ERROR(kx.call("kxSet", {"p", "#1#zz#"}), 701);
  EXPECT_KX_ERROR(kx.call("kxSet", {"p", " #1#1#"}), 720) << "a literal starts at the first character";
  std::string tooLong = literalOf(64, kIntHandle) + std::string(256, 'x');
  EXPECT_KX_ERROR(kx.call("kxSet", {"p", tooLong}), 718);
  std::string longest = literalOf(64, kIntHandle);
  // Pads the text to exactly 255 characters, the longest accepted; what follows the complete
  // literal is ignored and its address 64 is stored.
  longest += std::string(255 - longest.size(), 'x');
  EXPECT_KX_INT(kx.call("kxSet", {"p", longest}), 64);
}

TEST(Convert, UnwrittenFieldsKeepTheirValues) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"DWORD", "u", "3000000000"});
  HostValue initial{};
  // The result record goes in with a float already set; neither command answers a float here, so
  // 9.5 has to survive both calls.
  initial.floatValue = 9.5;
  Outcome o = kx.callWith(KexalHost::numberOf("kxGet"), {"u"}, initial);
  EXPECT_EQ(o.typeFlags, 3u);
  EXPECT_EQ(o.floatValue, 9.5);
  o = kx.callWith(KexalHost::numberOf("kxSet"), {"u", 4}, initial);
  EXPECT_EQ(o.typeFlags, 1u);
  EXPECT_EQ(o.floatValue, 9.5);
}

TEST(Convert, CharacterArraysInPlace) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"char[5]", "s"});
  uint32_t at = static_cast<uint32_t>(kx.intOf("kxPtr", {"s"}));
  Outcome o = kx.call("kxSet", {"s", "ab"});
  EXPECT_EQ(o.stringAddress, at) << "the stored text is handed out in place";
  EXPECT_EQ(kx.call("kxGet", {"s"}).stringAddress, at);
  const char* letters[] = {"a", "b", "c", "d", "e"};
  // Fills all five bytes and leaves no terminator, so the load can answer only the first four
  // letters, from a copy.
  for (int i = 0; i < 5; ++i) kx.call("kxSet", {"s[" + std::to_string(i) + "]", letters[i]});
  o = kx.call("kxGet", {"s"});
  EXPECT_KX_TEXT(o, "abcd");
  EXPECT_NE(o.stringAddress, at) << "an unterminated array is copied";
  // An empty text stored in a single char writes a zero byte, which terminates the array again.
  kx.call("kxSet", {"s[4]", ""});
  o = kx.call("kxGet", {"s"});
  EXPECT_KX_TEXT(o, "abcd");
  EXPECT_EQ(o.stringAddress, at) << "terminated in its last byte";
  kx.call("kxSet", {"s[3]", ""});
  EXPECT_EQ(kx.call("kxGet", {"s"}).stringAddress, at);
  kx.call("kxSet", {"s[4]", "e"});
  // Storing keeps the bytes after the terminator.
  kx.call("kxSet", {"s", "z"});
  // Storing "z" wrote only bytes 0 and 1, the letter and its terminator.
  EXPECT_KX_TEXT(kx.call("kxGet", {"s[2]"}), "c");
  EXPECT_KX_TEXT(kx.call("kxGet", {"s[4]"}), "e");
  // A view that starts one character later reads the rest.
  kx.call("kxSet", {"s", "abcd"});
  // The view covers s[1] to s[4], which hold b, c, d and the terminator.
  std::string tail = kx.textOf("kxCast", {"char[4]", "s[1]"});
  EXPECT_KX_TEXT(kx.call("kxSet", {"s", kx.textOf("kxGet", {tail})}), "bcd");
}

using guard::readOnlyPage;

TEST(Convert, BadPointers) {
  KexalHost kx;
  kx.heap();
  // Address 16 lies in the lowest part of the address space, which Windows keeps unmapped.
  kx.call("kxDef", {"LPINT", "p", 16});
  kx.call("kxDef", {"int[3]", "arr", "{1, 2, 3}"});
  std::string at16 = literalOf(16, kIntHandle);
  std::string readOnly = literalOf(readOnlyPage(), kIntHandle);
  // Three ints from 0xFFFFFFFC need 12 bytes, but only 4 are left before the 32-bit address space
  // ends.
  std::string top = literalOf(0xFFFFFFFC, kIntHandle, 3);
  std::string source = literalOf(16, kIntHandle, 3);
  // Not tolerated: every access fails with 713 and leaves lastError alone.
  for (const std::string& ref : {std::string("*p"), at16, top}) {
    SCOPED_TRACE(ref);
    EXPECT_KX_ERROR(kx.call("kxGet", {ref}), 713);
    EXPECT_KX_ERROR(kx.call("kxSet", {ref, "{1}"}), 713);
  }
  EXPECT_KX_ERROR(kx.call("kxSet", {readOnly, 1}), 713);
  EXPECT_KX_INT(kx.call("kxGet", {readOnly}), 0x5A5A5A5A);
  EXPECT_KX_ERROR(kx.call("kxSet", {"arr", source}), 713) << "the source of a copy is probed";
  EXPECT_KX_INT(kx.call("kxLastError"), 0);
  // Tolerated: a load answers the bad-pointer text, a store the given value.
  kx.call("kxControl", {0, 1});
  EXPECT_KX_TEXT(kx.call("kxGet", {"*p"}), "*BADPTR*:16");
  // Reading the last error also clears it, so the second call answers 0.
  EXPECT_KX_INT(kx.call("kxLastError"), 713);
  EXPECT_KX_INT(kx.call("kxLastError"), 0);
  EXPECT_KX_TEXT(kx.call("kxGet", {top}), "*BADPTR*:4294967292");
  EXPECT_KX_INT(kx.call("kxSet", {at16, 5}), 5);
  EXPECT_KX_INT(kx.call("kxLastError"), 713);
  // "abc" is no integer, yet it comes back unchanged: a tolerated failure answers the given value
  // without converting it.
  EXPECT_KX_TEXT(kx.call("kxSet", {readOnly, "abc"}), "abc");
  HostValue given{};
  given.floatValue = 1.25;
  given.intValue = 77;
  // Two flags at once show that the given value is returned whole, not reduced to one kind.
  given.typeFlags = VALUE_INT | VALUE_FLOAT;
  Outcome o = kx.call("kxSet", {"*p", Arg::raw(given)});
  EXPECT_EQ(o.typeFlags, given.typeFlags);
  EXPECT_EQ(o.intValue, 77);
  EXPECT_EQ(o.floatValue, 1.25);
  EXPECT_KX_TEXT(kx.call("kxSet", {"arr", source}), source) << "nothing copied";
  EXPECT_KX_INT(kx.call("kxGet", {"arr[0]"}), 1);
  EXPECT_KX_INT(kx.call("kxLastError"), 713);
  EXPECT_KX_INT(kx.call("kxGet", {readOnly}), 0x5A5A5A5A);
}

TEST(Convert, EmptyAggregates) {
  KexalHost kx;
  kx.heap();
  kx.call("kxStructDef", {"E"});
  // Closing the structure without fields completes it with size 0.
  kx.call("kxStructEnd");
  // A pointer to an empty structure can be declared, because parseTypeSpec refuses size 0 only for
  // plain and array types.
  kx.call("kxDef", {"E*", "pe"});
  kx.call("kxDef", {"int", "x"});
  // The pointer gets a readable address, so the 724 below comes from the empty type and not from a
  // failed probe.
  kx.call("kxSet", {"pe", kx.intOf("kxPtr", {"x"})});
  EXPECT_KX_ERROR(kx.call("kxGet", {"*pe"}), 724);
  EXPECT_KX_ERROR(kx.call("kxSet", {"*pe", "{}"}), 724);
  std::string noElements = literalOf(static_cast<uint32_t>(kx.intOf("kxPtr", {"x"})), freshHandle(40), 3);
  // As an array the empty type fails with 703 instead of 724, while its size can still be asked
  // for and is 0.
  EXPECT_KX_ERROR(kx.call("kxSet", {noElements, "{}"}), 703);
  EXPECT_KX_INT(kx.call("kxSizeOf", {noElements}), 0);
}

}  // namespace
