// The argument area as the called procedure receives it, under both
// conventions, and the fields that are refused before anything is called.
#include <gtest/gtest.h>
#include "dll_support.h"

namespace {

using Args = DllCallTest;

// Every row runs twice, first under stdcall with its own procedure, then under cdecl with slotsC,
// and both must show the same slots.
TEST_F(Args, SlotsAsTheProcedureReceivesThem) {
  struct Case {
    const char* name;
    std::vector<FieldSpec> fields;
    // Picked by the number of slots the row fills, since a stdcall procedure removes a fixed
    // number: int, double and pointer make 1 + 2 + 1, hence slots4.
    const char* stdcallProc;
    // Narrow values have zeros above them, so a short -1 is 0x0000FFFF and not 0xFFFFFFFF. A
    // double takes two slots, low half first: 1.5 is 0x3FF8000000000000, seen as 0 and then
    // 0x3FF80000.
    std::vector<uint32_t> slots;
  } cases[] = {
      {"short -1 unwidened", {{"short", "s", -1}}, "slots1", {0x0000FFFF}},
      {"char 0x80 unwidened", {{"char", "c", "\x80"}}, "slots1", {0x00000080}},
      {"__int8 -1 unwidened", {{"__int8", "c", -1}}, "slots1", {0x000000FF}},
      {"WORD and BYTE", {{"WORD", "w", 0xFFFF}, {"BYTE", "b", 0xFE}}, "slots2", {0xFFFF, 0xFE}},
      {"int, double, char pointer",
       {{"int", "i", 5}, {"double", "d", 1.5}, {"LPSTR", "p", 0x12345678}},
       "slots4",
       {5, 0x00000000, 0x3FF80000, 0x12345678}},
      {"float", {{"float", "f", 0.25}}, "slots1", {0x3E800000}},
      {"long and DWORD", {{"long", "l", -2}, {"DWORD", "u", 0x80000001u}}, "slots2",
       {0xFFFFFFFE, 0x80000001}},
      {"kxCallbackProc passes its own value", {{"FARPROC", "kxCallbackProc", 0x4321}}, "slots1",
       {0x4321}},
  };
  for (const Case& c : cases) {
    for (int stdcall = 1; stdcall >= 0; --stdcall) {
      SCOPED_TRACE(::testing::Message() << c.name << (stdcall ? " (stdcall)" : " (cdecl)"));
      // Push and pop bracket each pass, so that p can be defined again with other fields.
      ASSERT_TRUE(kx.call("kxStatePush").ok());
      defineParams("p", c.fields);
      EXPECT_KX_INT(kx.call(stdcall ? "kxDllCall" : "kxDllCallC",
                            {handle, "", stdcall ? c.stdcallProc : "slotsC", "p"}),
                    1);
      std::vector<uint32_t> seen = recorded();
      // slotsC serves rows of any length, so its record is cut to the slots this row placed.
      seen.resize(c.slots.size());
      EXPECT_EQ(seen, c.slots);
      ASSERT_TRUE(kx.call("kxStatePop").ok());
    }
  }
}

// A structure of more fields than a plan holds itself: planned for every
// call and never kept, it reaches the procedure as any other, its slots in
// order (the cdecl callee reads the first six and leaves the rest).
TEST_F(Args, ManyFieldsPlannedAtEveryCall) {
  std::vector<FieldSpec> fields;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("f" + std::to_string(i));
  for (int i = 0; i < 40; ++i)
    fields.push_back({i % 3 == 1 ? "short" : "int", names[i].c_str(), i + 1});
  defineParams("p", fields);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(kx.call("kxSet", {"p.f0", 100 + round}).ok());
    EXPECT_KX_INT(kx.call("kxDllCallC", {handle, "", "slotsC", "p"}), 1);
    std::vector<uint32_t> seen = recorded();
    seen.resize(6);
    EXPECT_EQ(seen, (std::vector<uint32_t>{static_cast<uint32_t>(100 + round), 2, 3, 4, 5, 6}));
  }
}

TEST_F(Args, EveryPassableTypeAtOnce) {
  defineParams("p", {{"char", "c", "\x03"},
                     {"short", "s", -300},
                     {"int", "i", 100000},
                     {"float", "f", 0.5},
                     {"double", "d", 0.25},
                     {"LPSTR", "text"}});
  ASSERT_TRUE(kx.call("kxDef", {"char[8]", "word", "abcd"}).ok());
  // The text field was defined without a value; it gets the address of word here, once that
  // variable exists.
  ASSERT_TRUE(kx.call("kxSet", {"p.text", kx.intOf("kxPtr", {"word"})}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"double", "r"}).ok());
  for (const char* proc : {"mixStd", "mixC"}) {
    SCOPED_TRACE(proc);
    // Cleared so that the second procedure cannot pass on the result of the first.
    ASSERT_TRUE(kx.call("kxSet", {"r", 0.0}).ok());
    EXPECT_KX_INT(kx.call(proc[3] == 'S' ? "kxDllCall" : "kxDllCallC", {handle, "r", proc, "p"}),
                  1);
    Outcome r = kx.call("kxGet", {"r"});
    // The last 4 matches the length of "abcd" behind p.text. The sum, 99707.75, is exact in
    // binary, so it can be compared for equality.
    EXPECT_EQ(r.floatValue, 3 - 300 + 100000 + 0.5 + 0.25 + 4);
  }
}

// (Structure and union fields pass by value: dll_by_value_test.cpp.)
TEST_F(Args, RefusedFieldsStopTheCallBeforeItIsMade) {
  struct Case {
    const char* name;
    std::vector<FieldSpec> fields;
  } cases[] = {
      {"array field", {{"int[2]", "arr"}, {"int", "b"}}},
      {"char array field", {{"char[4]", "text"}}},
  };
  // One count taken up front serves every row, because no row may raise it.
  int calls = recordingCalls();
  for (const Case& c : cases) {
    for (const char* command : {"kxDllCall", "kxDllCallC"}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << command);
      ASSERT_TRUE(kx.call("kxStatePush").ok());
      defineParams("p", c.fields);
      kx.call("kxDllLastError");
      EXPECT_KX_ERROR(kx.call(command, {handle, "", "slotsC", "p"}), 760);
      EXPECT_EQ(recordingCalls(), calls) << "nothing was called";
      ASSERT_TRUE(kx.call("kxStatePop").ok());
    }
  }
}

TEST_F(Args, ParameterStructureErrors) {
  ASSERT_TRUE(kx.call("kxDef", {"int", "n"}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"int[2]", "arr"}).ok());
  defineParams("p", {{"int", "a", 1}});
  // A name that exists but is no structure gives 754, be it an int, an array or an int member; an
  // empty name gives 702 and an unknown one 701.
  struct Case {
    const char* params;
    int code;
  } cases[] = {
      {"n", 754}, {"arr", 754}, {"", 702}, {"nope", 701}, {"p.a", 754},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "", "slots1", c.params}), c.code);
  }
}

TEST_F(Args, UnreadableParameterStructure) {
  defineParams("p", {{"int", "a", 5}, {"int", "b", 6}});
  // The pointer has the right type, so the type check passes, but address 16 lies in the lowest
  // pages, which Windows keeps unmapped, and reading the fields fails.
  ASSERT_TRUE(kx.call("kxDef", {"p_t*", "bad", 16}).ok());
  int calls = recordingCalls();
  EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "", "slots2", "*bad"}), 713);
  EXPECT_EQ(recordingCalls(), calls);
  // Nothing can stand in for the arguments: refused when tolerated too.
  ASSERT_TRUE(kx.call("kxControl", {0, 1}).ok());
  EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "", "slots2", "*bad"}), 713);
  EXPECT_EQ(recordingCalls(), calls);
}

TEST_F(Args, UnionMembersEachPassASlot) {
  ASSERT_TRUE(kx.call("kxUnionDef", {"u_t"}).ok());
  ASSERT_TRUE(kx.call("kxFieldDef", {"DWORD", "whole"}).ok());
  ASSERT_TRUE(kx.call("kxFieldDef", {"WORD", "low"}).ok());
  ASSERT_TRUE(kx.call("kxFieldDef", {"BYTE", "lowest"}).ok());
  ASSERT_TRUE(kx.call("kxUnionEnd").ok());
  ASSERT_TRUE(kx.call("kxDef", {"u_t", "u"}).ok());
  ASSERT_TRUE(kx.call("kxSet", {"u.whole", 0x12345678}).ok());
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "", "slots3", "u"}), 1);
  // The members share one address, and each is read there at its own width: little-endian
  // 0x12345678 gives 0x5678 as a WORD and 0x78 as a BYTE.
  EXPECT_EQ(recorded(), (std::vector<uint32_t>{0x12345678, 0x5678, 0x78}));
}

TEST(ArgsLimit, AreaUpTo64KilobytesIsPlacedOnTheStack) {
  KexalHost kx;
  kx.heap(200000, 9000);
  HMODULE dll = LoadLibraryA("kxtestdll.dll");
  std::string handle = "?" + std::to_string(reinterpret_cast<uint32_t>(dll));
  // 8192 doubles fill exactly 65536 bytes and are still passed; one more makes 65544 and is
  // refused with 760.
  for (int fields : {8192, 8193}) {
    SCOPED_TRACE(fields);
    ASSERT_TRUE(kx.call("kxStatePush").ok());
    ASSERT_TRUE(kx.call("kxStructDef", {"big_t"}).ok());
    for (int i = 0; i < fields; ++i)
      ASSERT_TRUE(kx.call("kxFieldDef", {"double", "d" + std::to_string(i)}).ok());
    ASSERT_TRUE(kx.call("kxStructEnd").ok());
    ASSERT_TRUE(kx.call("kxDef", {"big_t", "big"}).ok());
    ASSERT_TRUE(kx.call("kxSet", {"big.d0", 1.5}).ok());
    Outcome o = kx.call("kxDllCallC", {handle, "", "slotsC", "big"});
    if (fields == 8192) {
      EXPECT_KX_INT(o, 1);
      uint32_t seen[KXT_MAX_SLOTS];
      reinterpret_cast<int(__cdecl*)(uint32_t*)>(GetProcAddress(dll, "kxtRecorded"))(seen);
      // Slot 1 is the high half of d0 = 1.5, which shows that the first field lies at the start of
      // the area.
      EXPECT_EQ(seen[1], 0x3FF80000u);
    } else {
      EXPECT_KX_ERROR(o, 760);
    }
    ASSERT_TRUE(kx.call("kxStatePop").ok());
  }
  FreeLibrary(dll);
}

TEST_F(Args, ModuleHandleThatIsNoModule) {
  defineParams("p", {{"int", "a", 5}});
  // The text is a well-formed nonzero number, so the failure comes from the procedure lookup, 758,
  // and not from the module check, which answers 757 for "?0".
  EXPECT_KX_ERROR(kx.call("kxDllCall", {"?1234", "", "slots1", "p"}), 758);
}

}  // namespace
