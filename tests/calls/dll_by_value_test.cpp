// Structures and unions passed by value, and 8-byte results in EDX:EAX:
// what the test DLL's procedures read of them under both conventions, the
// slots in memory order, and the sizes and kinds that stay refused.
#include <gtest/gtest.h>
#include <cstring>
#include "dll_support.h"

namespace {

class ByValue : public DllCallTest {
 protected:
  void SetUp() override {
    DllCallTest::SetUp();
    type("kxStructDef", "Pair8", {{"int", "a"}, {"int", "b"}});
    type("kxStructDef", "Mixed12", {{"int", "a"}, {"short", "b"}, {"int", "c"}});
    type("kxStructDef", "Wide16", {{"double", "d"}, {"int", "i"}, {"float", "f"}});
    type("kxStructDef", "CharShort", {{"char", "c"}, {"short", "s"}});
    type("kxStructDef", "Three", {{"BYTE", "x"}, {"BYTE", "y"}, {"BYTE", "z"}});
    // The 64-bit types as the type library declares them: a double and the
    // two halves, low first.
    for (const char* name : {"KX_INT64", "KX_UINT64"}) {
      ASSERT_TRUE(kx.call("kxUnionDef", {name}).ok());
      ASSERT_TRUE(kx.call("kxFieldDef", {"double", "d"}).ok());
      ASSERT_TRUE(kx.call("kxStructBegin").ok());
      ASSERT_TRUE(kx.call("kxFieldDef", {"DWORD", "lo"}).ok());
      ASSERT_TRUE(kx.call("kxFieldDef", {"DWORD", "hi"}).ok());
      ASSERT_TRUE(kx.call("kxStructEnd").ok());
      ASSERT_TRUE(kx.call("kxUnionEnd").ok());
    }
  }

  // A structure or union type of (type text, name) fields.
  void type(const char* def, const char* name,
            std::vector<std::pair<const char*, const char*>> fields) {
    ASSERT_TRUE(kx.call(def, {name}).ok()) << name;
    for (auto& [t, f] : fields) ASSERT_TRUE(kx.call("kxFieldDef", {t, f}).ok()) << name;
    ASSERT_TRUE(kx.call(def[2] == 'S' ? "kxStructEnd" : "kxUnionEnd").ok()) << name;
  }

  // What the last by-value procedure read.
  std::vector<uint32_t> seen() {
    auto fn = reinterpret_cast<int(__cdecl*)(uint32_t*)>(GetProcAddress(dll, "kxtSeen"));
    uint32_t v[8];
    int n = fn(v);
    return std::vector<uint32_t>(v, v + n);
  }

  uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  }
};

// The procedure reads every field of the structure as its compiler lays it
// out, between the arguments before and after it; stdcall procedures remove
// the rounded-up size (or the call ends with 759).
TEST_F(ByValue, ProceduresReadTheStructureTheirCompilerPasses) {
  struct Case {
    const char* type;
    const char* value;
    const char* proc;
    std::vector<uint32_t> fields;  // as the procedure read them
  } cases[] = {
      {"Pair8", "{7, -8}", "byValue8", {7, 0xFFFFFFF8}},
      {"Mixed12", "{1, -2, 3}", "byValue12", {1, 0xFFFE, 3}},
      {"Wide16", "{1.5, -4, 0.25}", "byValue16", {0, 0x3FF80000, 0xFFFFFFFC, 0x3E800000}},
      {"CharShort", "{A, -3}", "byValueCS", {65, 0xFFFD}},
      {"Three", "{1, 2, 3}", "byValue3", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    for (int stdcall = 1; stdcall >= 0; --stdcall) {
      SCOPED_TRACE(::testing::Message() << c.type << (stdcall ? " (stdcall)" : " (cdecl)"));
      ASSERT_TRUE(kx.call("kxStatePush").ok());
      defineParams("p", {{"int", "before", 0x11111111}, {c.type, "s", c.value},
                         {"int", "after", 0x22222222}});
      std::string proc = std::string(c.proc) + (stdcall ? "" : "C");
      ASSERT_TRUE(kx.call("kxDef", {"int", "r"}).ok());
      EXPECT_KX_INT(kx.call(stdcall ? "kxDllCall" : "kxDllCallC", {handle, "r", proc, "p"}), 1);
      std::vector<uint32_t> want{0x11111111};
      want.insert(want.end(), c.fields.begin(), c.fields.end());
      want.push_back(0x22222222);
      EXPECT_EQ(seen(), want);
      EXPECT_KX_INT(kx.call("kxGet", {"r"}), static_cast<int32_t>(want.size()));
      ASSERT_TRUE(kx.call("kxStatePop").ok());
    }
  }
}

// The bytes in memory order, padding included, the last slot filled up with
// zeros whatever follows the structure in memory; a union passes its bytes,
// not a slot per member; the 64-bit union passes two slots, low half first.
TEST_F(ByValue, SlotsInMemoryOrderRoundedUp) {
  struct Case {
    const char* name;
    std::vector<FieldSpec> fields;
    const char* hex;  // kxHexSet image of the first field, set after the values (or null)
    std::vector<uint32_t> slots;
  } cases[] = {
      {"3 bytes then a byte", {{"Three", "t", "{1, 2, 3}"}, {"BYTE", "junk", 0xFF}}, nullptr,
       {0x00030201, 0xFF}},
      {"char, padding, short", {{"CharShort", "cs"}}, "FFFFEE41", {0xFFFFEE41}},
      {"12 bytes", {{"Mixed12", "m", "{1, 2, 3}"}}, nullptr, {1, 2, 3}},
      {"64-bit union", {{"KX_INT64", "v", "{, 0x89ABCDEF, 0x01234567}"}, {"int", "n", 9}},
       nullptr, {0x89ABCDEF, 0x01234567, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kx.call("kxStatePush").ok());
    defineParams("p", c.fields);
    if (c.hex)
      ASSERT_TRUE(kx.call("kxHexSet", {std::string("p.") + c.fields[0].name, c.hex}).ok());
    EXPECT_KX_INT(kx.call("kxDllCallC", {handle, "", "slotsC", "p"}), 1);
    std::vector<uint32_t> got = recorded();
    got.resize(c.slots.size());
    EXPECT_EQ(got, c.slots);
    ASSERT_TRUE(kx.call("kxStatePop").ok());
  }
}

// 64-bit integers in and out, an 8-byte structure result and an 8-byte
// array result: EDX:EAX, EAX at the lower address, nothing written beyond.
TEST_F(ByValue, EightByteResultsFromEdxEax) {
  ASSERT_TRUE(kx.call("kxDef", {"DWORD", "guard", 0x5A5A5A5Au}).ok());
  defineParams("m", {{"KX_INT64", "a"}, {"int", "b", 3}, {"KX_INT64", "c"}});
  ASSERT_TRUE(kx.call("kxSet", {"m.a", "{, 2, 1}"}).ok()) << "a = 0x100000002";
  ASSERT_TRUE(kx.call("kxSet", {"m.c", "{, 0xFFFFFFFF, 0}"}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"KX_INT64", "r"}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"DWORD", "after", 0x5A5A5A5Au}).ok());
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "r", "mulAdd64", "m"}), 1);
  EXPECT_KX_INT(kx.call("kxGet", {"r.lo"}), 5);
  EXPECT_KX_INT(kx.call("kxGet", {"r.hi"}), 4) << "3 * 0x100000002 + 0xFFFFFFFF";
  EXPECT_KX_INT(kx.call("kxGet", {"after"}), 0x5A5A5A5A);

  ASSERT_TRUE(kx.call("kxDef", {"DWORD[2]", "halves"}).ok());
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "halves", "mulAdd64", "m"}), 1);
  EXPECT_KX_INT(kx.call("kxGet", {"halves[0]"}), 5);
  EXPECT_KX_INT(kx.call("kxGet", {"halves[1]"}), 4);

  defineParams("s", {{"KX_UINT64", "v"}, {"int", "n", 40}});
  ASSERT_TRUE(kx.call("kxSet", {"s.v.lo", 1}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"KX_UINT64", "u"}).ok());
  EXPECT_KX_INT(kx.call("kxDllCallC", {handle, "u", "shift64C", "s"}), 1);
  EXPECT_KX_INT(kx.call("kxGet", {"u.lo"}), 0);
  EXPECT_KX_INT(kx.call("kxGet", {"u.hi"}), 0x100);

  defineParams("pp", {{"Pair8", "pair", "{10, 20}"}});
  ASSERT_TRUE(kx.call("kxDef", {"Pair8", "swapped"}).ok());
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "swapped", "swapPair", "pp"}), 1);
  EXPECT_KX_INT(kx.call("kxGet", {"swapped.a"}), 20);
  EXPECT_KX_INT(kx.call("kxGet", {"swapped.b"}), 10);
  EXPECT_KX_INT(kx.call("kxGet", {"guard"}), 0x5A5A5A5A);
}

// Structures, unions and arrays of other sizes stay refused as return
// variables; arrays stay refused as parameters. Nothing is called.
TEST_F(ByValue, OtherSizesAndArraysStayRefused) {
  defineParams("p", {{"int", "v", 1}});
  struct Case {
    const char* type;
    int code;
  } returns[] = {{"CharShort", 763}, {"Mixed12", 763}, {"Wide16", 763},
                 {"BYTE[4]", 763},   {"short[1]", 763}, {"int[3]", 763}};
  int calls = recordingCalls();
  for (const Case& c : returns) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(kx.call("kxStatePush").ok());
    ASSERT_TRUE(kx.call("kxDef", {c.type, "r"}).ok());
    EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "r", "slots1", "p"}), c.code);
    EXPECT_KX_ERROR(kx.call("kxDllCallC", {handle, "r", "slotsC", "p"}), c.code);
    ASSERT_TRUE(kx.call("kxStatePop").ok());
  }
  for (const char* array : {"int[2]", "KX_INT64[1]", "char[4]"}) {
    SCOPED_TRACE(array);
    ASSERT_TRUE(kx.call("kxStatePush").ok());
    defineParams("q", {{"Pair8", "pair"}, {array, "arr"}});
    EXPECT_KX_ERROR(kx.call("kxDllCallC", {handle, "", "slotsC", "q"}), 760);
    ASSERT_TRUE(kx.call("kxStatePop").ok());
  }
  EXPECT_EQ(recordingCalls(), calls);
}

}  // namespace
