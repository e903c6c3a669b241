// Kept entries: a kept call answers only texts equal to its own, wherever
// the host's texts lie; across far generations, whatever number of raises
// lies between, an entry answers only at the generation it was made in.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include "dll_support.h"
#include "test_hooks.h"
#include "../stress/stress_support.h"

namespace {

using KeptEntries = DllCallTest;

// An int v and the plan of an f4 call of four ints are kept near the end of a
// 32-bit count; then v becomes a DWORD and the parameters two ints, the
// return variable moving, and the generation is put 2^32 past the one they
// were kept at. A kept entry answering there would give the old int and
// make the old four-slot call (writing 10 into the neighbour where r was)
// instead of the 759 of a stdcall procedure given half its slots.
TEST_F(KeptEntries, NeverComeBackAfterAWrapOfTheLowWord) {
  struct Case {
    const char* name;
    std::function<void()> change;  // from the kept state to the new one's empty heap
  } cases[] = {
      {"state popped", [&] { ASSERT_TRUE(kx.call("kxStatePop").ok()); }},
      {"heap made again", [&] {
         ASSERT_TRUE(kx.call("kxHeapDestroy").ok());
         ASSERT_TRUE(kx.call("kxHeapCreate").ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kx.call("kxHeapDestroy").ok());
    ASSERT_TRUE(kx.call("kxHeapCreate").ok());
    ExtenderInstance* inst = instanceOf(kx);
    setGeneration(inst, 0xFFFFFFF0u);
    ASSERT_TRUE(kx.call("kxStatePush").ok());
    defineParams("p", {{"int", "a", 1}, {"int", "b", 2}, {"int", "c", 3}, {"int", "d", 4}});
    ASSERT_TRUE(kx.call("kxDef", {"int", "r"}).ok());
    ASSERT_TRUE(kx.call("kxDef", {"int", "v", -1}).ok());
    EXPECT_KX_INT(kx.call("kxGet", {"v"}), -1);
    EXPECT_KX_INT(kx.call("kxDllCall", {handle, "r", "f4", "p"}), 1);
    EXPECT_KX_INT(kx.call("kxGet", {"r"}), 10);
    Generation kept = inst->generation;

    c.change();
    ASSERT_TRUE(kx.call("kxDef", {"int[2]", "before"}).ok());
    defineParams("p", {{"int", "a", 5}, {"int", "b", 6}});
    ASSERT_TRUE(kx.call("kxDef", {"int[2]", "neighbour", "{11, 8}"}).ok());
    ASSERT_TRUE(kx.call("kxDef", {"int", "r", 7}).ok());
    ASSERT_TRUE(kx.call("kxDef", {"DWORD", "v", 0xFFFFFFFFu}).ok());
    Outcome fresh = kx.call("kxGet", {"v"});
    ASSERT_TRUE(fresh.ok());
    std::string neighbour = kx.call("kxHexGet", {"neighbour"}).text;
    setGeneration(inst, afterWrapOf32(kept));
    Outcome again = kx.call("kxGet", {"v"});
    EXPECT_EQ(fresh.typeFlags, VALUE_INT | VALUE_TEXT);  // the kept int's answer has no text
    EXPECT_EQ(again.typeFlags, fresh.typeFlags);
    EXPECT_EQ(again.text, fresh.text);
    EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "r", "f4", "p"}), 759);
    EXPECT_KX_TEXT(kx.call("kxHexGet", {"neighbour"}), neighbour);
    EXPECT_KX_INT(kx.call("kxGet", {"r"}), 7);
  }
}

// Return variables whose names differ in their last character only or
// where one ends, of lengths around a word, passed from every alignment:
// each call writes its own variable, never the one of a kept call whose
// text is nearly the same.
TEST_F(KeptEntries, CallsWhoseTextsDifferInTheLastByteStayApart) {
  defineParams("p", {{"int", "v"}});
  char buffer[64];
  for (const char* stem : {"a", "ab", "abc", "abcdefg", "abcdefgh", "abcdefghijk"}) {
    std::string names[3] = {std::string(stem) + "1", std::string(stem) + "12",
                            std::string(stem) + "2"};
    for (const std::string& n : names) ASSERT_TRUE(kx.call("kxDef", {"int", n}).ok()) << n;
    for (int offset = 0; offset < 4; ++offset) {
      SCOPED_TRACE(::testing::Message() << names[0] << " at offset " << offset);
      for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(kx.call("kxSet", {"p.v", 10 * (k + 1) + offset}).ok());
        std::memcpy(buffer + offset, names[k].c_str(), names[k].size() + 1);
        HostValue text{};
        text.stringValue = buffer + offset;
        text.typeFlags = VALUE_TEXT;
        EXPECT_KX_INT(kx.call("kxDllCall", {handle, Arg::raw(text), "retInt", "p"}), 1);
      }
      for (int k = 0; k < 3; ++k) EXPECT_KX_INT(kx.call("kxGet", {names[k]}), 10 * (k + 1) + offset);
    }
  }
}

}  // namespace
