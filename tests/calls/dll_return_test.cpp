// Return values: each passable return type read from EAX or ST0, the blank
// return variable, and the return variables that are refused.
#include <gtest/gtest.h>
#include <cmath>
#include "dll_support.h"
#include "seh_catch.h"

namespace {

using Returns = DllCallTest;

TEST_F(Returns, EachTypeReadsItsPartOfTheResult) {
  struct Case {
    const char* proc;
    const char* command;
    std::vector<FieldSpec> fields;
    // The type decides how much of the result is read: from EAX = 0x12348765 a BYTE takes 0x65, a
    // WORD 0x8765, and a short the same 16 bits as signed, 34661 - 65536 = -30875.
    const char* type;    // of the return variable
    int32_t intValue;    // expected for an integer type
    // For a float variable the double result is rounded, so 0.1 is expected as
    // static_cast<float>(0.1), which differs from the double 0.1.
    double floatValue;   // expected for a floating type
  } cases[] = {
      {"retInt", "kxDllCall", {{"int", "v", 0x12348765}}, "int", 0x12348765, 0},
      {"retIntC", "kxDllCallC", {{"int", "v", -7}}, "int", -7, 0},
      {"retInt", "kxDllCall", {{"int", "v", 0x12348765}}, "short", -30875, 0},
      {"retInt", "kxDllCall", {{"int", "v", 0x12348765}}, "WORD", 0x8765, 0},
      {"retInt", "kxDllCall", {{"int", "v", 0x12348765}}, "BYTE", 0x65, 0},
      {"retShort", "kxDllCall", {{"int", "v", -2}}, "short", -2, 0},
      {"retChar", "kxDllCall", {{"int", "v", 0x1FE}}, "__uint8", 0xFE, 0},
      {"retPointer", "kxDllCall", {{"DWORD", "v", 0x00ABCDEF}}, "DWORD", 0x00ABCDEF, 0},
      {"retDouble", "kxDllCall", {{"double", "v", -2.75}}, "double", 0, -2.75},
      {"retDoubleC", "kxDllCallC", {{"double", "v", 1e300}}, "double", 0, 1e300},
      {"retDouble", "kxDllCall", {{"double", "v", 0.1}}, "float", 0, static_cast<float>(0.1)},
      {"retFloat", "kxDllCall", {{"float", "v", 0.375}}, "float", 0, 0.375},
      {"retFloatOf", "kxDllCall", {{"double", "v", 1.5}}, "double", 0, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.proc << " into " << c.type);
    // The state is pushed for each row because r is defined with a different type from row to row.
    ASSERT_TRUE(kx.call("kxStatePush").ok());
    defineParams("p", c.fields);
    ASSERT_TRUE(kx.call("kxDef", {c.type, "r"}).ok());
    ASSERT_TRUE(kx.call("kxDef", {"DWORD", "after", 0x5A5A5A5Au}).ok());
    EXPECT_KX_INT(kx.call(c.command, {handle, "r", c.proc, "p"}), 1);
    Outcome r = kx.call("kxGet", {"r"});
    // A floating result is compared through floatValue alone; the other types go through the
    // integer check, and the unused expectation in the row is 0.
    if (std::string(c.type) == "double" || std::string(c.type) == "float")
      EXPECT_EQ(r.floatValue, c.floatValue);
    else
      EXPECT_KX_INT(r, c.intValue);
    EXPECT_KX_INT(kx.call("kxGet", {"after"}), 0x5A5A5A5A) << "no byte beyond the variable";
    ASSERT_TRUE(kx.call("kxStatePop").ok());
  }
}

// 1 + 2^-24 + 2^-60 left in ST0 unrounded: a float rounds it once, up to
// 1 + 2^-23; through a double it would be 1 + 2^-24 first and then, a tie,
// 1.0. Under both conventions, the first call and the kept one alike.
TEST_F(Returns, FloatResultRoundedOnceFromTheRegister) {
  defineParams("p", {{"float", "a", 1.0},
                     {"float", "b", std::ldexp(1.0, -24)},
                     {"float", "c", std::ldexp(1.0, -60)},
                     {"float", "d", 0.0}});
  ASSERT_TRUE(kx.call("kxDef", {"float", "f"}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"double", "r"}).ok());
  for (const char* command : {"kxDllCall", "kxDllCallC"}) {
    const char* proc = command[9] ? "sumFloatsExtendedC" : "sumFloatsExtended";
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(::testing::Message() << command << " call " << round + 1);
      ASSERT_TRUE(kx.call("kxSet", {"f", 0.0}).ok());
      EXPECT_KX_INT(kx.call(command, {handle, "f", proc, "p"}), 1);
      EXPECT_EQ(kx.call("kxGet", {"f"}).floatValue, 1.0 + std::ldexp(1.0, -23));
      EXPECT_KX_INT(kx.call(command, {handle, "r", proc, "p"}), 1);
      EXPECT_EQ(kx.call("kxGet", {"r"}).floatValue, 1.0 + std::ldexp(1.0, -24));
    }
  }
}

TEST_F(Returns, BlankReturnVariableDropsTheResult) {
  defineParams("p", {{"int", "v", 9}});
  defineParams("d", {{"double", "v", 0.5}});
  int calls = recordingCalls();
  // Spaces count as blank too, and are not looked up as a variable name.
  for (const char* blank : {"", "  "}) {
    EXPECT_KX_INT(kx.call("kxDllCall", {handle, blank, "slots1", "p"}), 1);
    EXPECT_KX_INT(kx.call("kxDllCall", {handle, blank, "retDouble", "d"}), 1);
  }
  // Two rounds raise the count by 2: slots1 records its call and retDouble does not.
  EXPECT_EQ(recordingCalls(), calls + 2);
  // A floating result nobody stores still leaves the x87 stack empty. (A
  // procedure without arguments removes nothing, so it passes the cdecl check.)
  EXPECT_KX_INT(kx.call("kxDllCallC", {handle, "", "leaveFpuJunk", "p"}), 1);
  EXPECT_EQ(fpuTagWord(), 0xFFFF);
}

TEST_F(Returns, RefusedReturnVariables) {
  defineParams("p", {{"int", "v", 9}});
  ASSERT_TRUE(kx.call("kxDef", {"int[3]", "arr"}).ok());  // 8 bytes would be EDX:EAX
  ASSERT_TRUE(kx.call("kxDef", {"int", "n", 3}).ok());
  // With noSuchProc all three return names give 758, so the procedure is looked up before the
  // return variable is examined. Once it is found, a structure or a 12-byte array gives 763 and an
  // unknown name 701.
  struct Case {
    const char* ret;
    const char* proc;
    int code;
  } cases[] = {
      {"p", "retInt", 763},       {"arr", "retInt", 763},     {"p", "noSuchProc", 758},
      {"arr", "noSuchProc", 758}, {"nope", "retInt", 701},    {"nope", "noSuchProc", 758},
  };
  // Taken once for all rows: the refusals with the existing procedure must also come before the
  // call, as its result would have nowhere to go.
  int calls = recordingCalls();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ret << " / " << c.proc);
    EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, c.ret, c.proc, "p"}), c.code);
    EXPECT_KX_ERROR(kx.call("kxDllCallC", {handle, c.ret, c.proc, "p"}), c.code);
  }
  EXPECT_EQ(recordingCalls(), calls);
  EXPECT_KX_INT(kx.call("kxGet", {"n"}), 3);
}

TEST_F(Returns, UnwritableReturnVariable) {
  defineParams("p", {{"int", "v", 9}});
  // An int pointer holding 16 passes the type check, but nothing is mapped at that address, so the
  // variable cannot be written.
  ASSERT_TRUE(kx.call("kxDef", {"LPINT", "bad", 16}).ok());
  int calls = recordingCalls();
  EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "*bad", "slots1", "p"}), 713);
  EXPECT_EQ(recordingCalls(), calls) << "refused before the call";
  // Tolerated: the call is made, its result dropped, and 713 kept.
  ASSERT_TRUE(kx.call("kxControl", {0, 1}).ok());
  // Unlike an unreadable parameter structure, which is refused even when tolerated, a missing
  // place for the result does not keep the procedure from running.
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "*bad", "slots1", "p"}), 1);
  EXPECT_EQ(recordingCalls(), calls + 1);
  // The call itself answered 1, so the kept 713 is the sign that the result was lost.
  EXPECT_KX_INT(kx.call("kxLastError"), 713);
}

}  // namespace
