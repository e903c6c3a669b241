// Scrambled reference texts against variables whose pointers lead nowhere,
// and scrambled values stored into them: every call ends in a result or a code.
#include <cstdint>
#include <string>
#include <vector>
#include "host_fixture.h"

namespace {

// A small deterministic generator, so that every run sees the same texts.
struct Scrambler {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  const char* pick(const std::vector<const char*>& from) { return from[next() % from.size()]; }
};

// Pieces that reference texts and initialization lists are made of.
const std::vector<const char*> kRefPieces = {
    "s", "p", "pp", "a", "t", "x", "y", "q", "self", "next", ".", "->", "-", ">", "*", "[",
    "]", "(", ")", "0", "1", "-1", "0x7FFFFFFF", "99999", " ", "#", "#G#P#", "#0#4#-1#",
    "#zzzzz#G04#", "#\xEF\xEF\xEF\xEF\xEF#G04#5#", "\xB0", "[2]", "[-3]",
};
const std::vector<const char*> kValuePieces = {
    "{", "}", ",", "\"", "\"\"", " ", "1", "-7", "0x10", "abc", "2.5", "#G#P#", "#0#4#3#",
    "{1,2}", "{,}", "#zz#",
};

const std::vector<const char*> kTargets = {"s", "t", "a", "s.y", "t[1]", "s.x", "s.q", "p", "*pp"};

TEST(ReferenceRobust, ScrambledTextsNeverFault) {
  for (int tolerate : {0, 1}) {
    KexalHost kx;
    kx.heap(4096);
    kx.call("kxControl", {0, tolerate});
    kx.call("kxStructDef", {"N"});
    kx.call("kxFieldDef", {"int", "x"});
    kx.call("kxFieldDef", {"char[6]", "y"});
    kx.call("kxFieldDef", {"LPINT", "q"});
    kx.call("kxFieldDef", {"N*", "self"});
    kx.call("kxFieldDef", {"N*", "next"});
    kx.call("kxStructEnd");
    kx.call("kxDef", {"N", "s"});
    kx.call("kxDef", {"N*", "p", 16});
    kx.call("kxDef", {"LPSTR*", "pp", static_cast<int>(0xFFFFFFF0u)});
    kx.call("kxDef", {"int[3]", "a"});
    kx.call("kxDef", {"N[2]", "t"});
    kx.call("kxSet", {"s.self", kx.intOf("kxPtr", {"s"})});
    kx.call("kxSet", {"s.next", 0x7FFF0000});
    kx.call("kxSet", {"s.q", kx.intOf("kxPtr", {"a"}) + 4096});
    Scrambler r{static_cast<uint32_t>(12345 + tolerate)};
    int succeeded = 0;
    for (int i = 0; i < 3000; ++i) {
      std::string ref, value;
      int n = 1 + static_cast<int>(r.next() % 8);
      for (int k = 0; k < n; ++k) ref += r.pick(kRefPieces);
      n = static_cast<int>(r.next() % 10);
      for (int k = 0; k < n; ++k) value += r.pick(kValuePieces);
      SCOPED_TRACE(ref + " = " + value);
      succeeded += kx.call("kxGet", {ref}).ok();
      kx.call("kxPtr", {ref});
      kx.call("kxSizeOf", {ref});
      kx.call("kxCast", {"int[2]", ref});
      // Stores go to the heap only: a scrambled reference may well name
      // writable memory of this test program, which a script may overwrite.
      kx.call("kxSet", {r.pick(kTargets), value});
      // Keep the chain of pointers as it was, whatever was written.
      if (i % 50 == 0) kx.call("kxSet", {"s.self", kx.intOf("kxPtr", {"s"})});
    }
    EXPECT_GT(succeeded, 0) << "some texts name something";
  }
}

}  // namespace
