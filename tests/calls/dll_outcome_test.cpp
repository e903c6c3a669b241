// What a call leaves behind: the stack check of both conventions with the
// library freed, the last error, writes through pointers, a fault that the
// host's own handler takes, and real system procedures.
#include <gtest/gtest.h>
#include <cstring>
#include "dll_support.h"
#include "seh_catch.h"

namespace {

using Outcomes = DllCallTest;

TEST_F(Outcomes, ConventionMismatchFailsWith759AndFreesTheLibrary) {
  // While the fixture kept its own reference, testDllLoaded would stay true whatever the call did.
  FreeLibrary(dll);  // only the call itself may hold the library now
  dll = nullptr;
  // Three ints place 12 bytes. The stdcall rule expects the procedure to remove all 12 and the
  // cdecl rule expects 0, so slots2, which removes 8, fails the first, and slots3, which removes
  // 12, fails the second.
  defineParams("p", {{"int", "a", 1}, {"int", "b", 2}, {"int", "c", 3}});
  ASSERT_TRUE(kx.call("kxDef", {"int", "r", 77}).ok());
  defineParams("one", {{"int", "code", 1}});
  struct Case {
    const char* command;
    const char* proc;
  } cases[] = {
      {"kxDllCall", "slotsC"},   // cdecl procedure: removes nothing
      {"kxDllCallC", "slots3"},  // stdcall procedure: removes its three slots
      {"kxDllCall", "slots2"},   // stdcall, but fewer slots than were placed
      {"kxDllCallC", "f4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.command << " " << c.proc);
    // An accepted call leaves 1 as the last error, so a failing call that stored its own value
    // would show below.
    ASSERT_TRUE(kx.call("kxDllCall", {"kxtestdll.dll", "", "setError", "one"}).ok());
    EXPECT_KX_ERROR(kx.call(c.command, {"kxtestdll.dll", "r", c.proc, "p"}), 759);
    EXPECT_FALSE(testDllLoaded());
    EXPECT_KX_INT(kx.call("kxGet", {"r"}), 77) << "the return variable is not written";
    EXPECT_KX_INT(kx.call("kxDllLastError"), 1) << "the last error is not written";
  }
}

TEST_F(Outcomes, LastErrorOfTheCallingThread) {
  defineParams("p", {{"DWORD", "code", 0x20000123u}});
  for (const char* command : {"kxDllCall", "kxDllCallC"}) {
    SCOPED_TRACE(command);
    // Clears the thread's own value, so that the code read back must come from the procedure.
    SetLastError(0);
    // Index 9 is the terminating zero of "kxDllCall" and the final C of "kxDllCallC", so it
    // selects the procedure of the matching convention.
    EXPECT_KX_INT(kx.call(command, {handle, "", command[9] ? "setErrorC" : "setError", "p"}), 1);
    EXPECT_KX_INT(kx.call("kxDllLastError"), 0x20000123);
    EXPECT_KX_INT(kx.call("kxDllLastError"), 0) << "read once";
  }
  // A refused call leaves the last error as it was.
  ASSERT_TRUE(kx.call("kxDllCall", {handle, "", "setError", "p"}).ok());
  // The call before it left 0x20000123 unread; the refusal must neither clear nor replace it.
  EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "", "noSuchProc", "p"}), 758);
  EXPECT_KX_INT(kx.call("kxDllLastError"), 0x20000123);
}

TEST_F(Outcomes, ProceduresWriteThroughPointerArguments) {
  // Five elements for a procedure told to write three: the last two hold -1 to reveal a write that
  // runs on.
  ASSERT_TRUE(kx.call("kxDef", {"int[5]", "arr"}).ok());
  ASSERT_TRUE(kx.call("kxSet", {"arr[3]", -1}).ok());
  ASSERT_TRUE(kx.call("kxSet", {"arr[4]", -1}).ok());
  defineParams("p", {{"LPINT", "to"}, {"int", "n", 3}});
  // Pointer fields take the address as a plain integer, which kxPtr supplies.
  ASSERT_TRUE(kx.call("kxSet", {"p.to", kx.intOf("kxPtr", {"arr"})}).ok());
  for (const char* command : {"kxDllCall", "kxDllCallC"}) {
    SCOPED_TRACE(command);
    EXPECT_KX_INT(kx.call(command, {handle, "", command[9] ? "writeIntsC" : "writeInts", "p"}),
                  1);
    EXPECT_KX_INT(kx.call("kxGet", {"arr[0]"}), 11);
    EXPECT_KX_INT(kx.call("kxGet", {"arr[2]"}), 33);
    EXPECT_KX_INT(kx.call("kxGet", {"arr[3]"}), -1) << "sentinel after the written part";
  }
  ASSERT_TRUE(kx.call("kxDef", {"double", "d"}).ok());
  defineParams("q", {{"LPDOUBLE", "to"}, {"double", "v", 1.25}});
  ASSERT_TRUE(kx.call("kxSet", {"q.to", kx.intOf("kxPtr", {"d"})}).ok());
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "", "writeDouble", "q"}), 1);
  // Twice the 1.25 passed in, so both the pointer and the two slots of the double after it arrived
  // intact.
  EXPECT_EQ(kx.call("kxGet", {"d"}).floatValue, 2.5);
}

// One call of kxDllCall made straight through the entry point, so that the
// host's own handler can take an exception out of it.
struct RawCall {
  // Borrowed from the test, which must keep the host alive during the call.
  KexalHost* kx;
  // In command order: module, return variable, procedure, parameter structure.
  std::vector<HostValue> args;
  int completions = 0;
  // Stays false when an exception leaves the call, because the assignment after it is then
  // skipped.
  bool returned = false;
};

// The cookie is the address of the RawCall squeezed into an int, which works because pointers are
// 32 bits wide here.
int __stdcall countCompletion(int, int cookie1, int, HostValue*) {
  ++reinterpret_cast<RawCall*>(cookie1)->completions;
  return 0;
}

// Takes a void pointer so that runCatching can run it and turn an escaping exception into its
// code.
void makeRawCall(void* arg) {
  auto* call = static_cast<RawCall*>(arg);
  HostValue result{};
  KexalLibrary::get().extender(0, 0, reinterpret_cast<int32_t>(call),
                               KexalHost::numberOf("kxDllCall"), countCompletion, 0,
                               call->kx->slot(), call->args.data(),
                               static_cast<int32_t>(call->args.size()), &result);
  call->returned = true;
}

// The value points at the caller's characters without copying them, so s must outlive every call
// made with it.
HostValue text(const char* s) {
  HostValue v{};
  v.typeFlags = VALUE_TEXT;
  v.stringValue = const_cast<char*>(s);
  return v;
}

TEST_F(Outcomes, FaultInTheProcedureReachesTheHostsHandler) {
  // The call loads the library by name and must hold the last reference, or the check that it is
  // freed proves nothing.
  FreeLibrary(dll);
  dll = nullptr;
  // A null pointer for faultRead to read through, which raises the access violation.
  defineParams("p", {{"LPINT", "ptr", 0}});
  RawCall call{&kx, {text("kxtestdll.dll"), text(""), text("faultRead"), text("p")}};
  EXPECT_EQ(runCatching(makeRawCall, &call), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_FALSE(call.returned);
  EXPECT_EQ(call.completions, 0) << "no completion call for a call that never ended";
  EXPECT_FALSE(testDllLoaded()) << "the library is freed while the host's handler unwinds";
  // The instance goes on working.
  EXPECT_KX_INT(kx.call("kxDllCall", {"kxtestdll.dll", "", "retInt", "p"}), 1);
  EXPECT_FALSE(testDllLoaded());
}

// The second and later calls of the same texts through a "?" handle run
// from the kept call: each answers, stores and fails exactly as the first,
// and an exception the guard does not take still reaches the host.
TEST_F(Outcomes, RepeatedCallsByHandleAnswerAsTheFirst) {
  defineParams("p", {{"int", "a", 1}, {"int", "b", 2}, {"int", "c", 3}});
  defineParams("one", {{"int", "code", 1}});
  // raiseCode raises an exception with the code it is given. Code 759 is taken by the guard and
  // comes back as that error, while 0xE0000042 below passes through to the host's handler.
  defineParams("accepted", {{"DWORD", "code", 759}});
  defineParams("foreign", {{"DWORD", "code", 0xE0000042u}});
  defineParams("d", {{"double", "x", 0.5}, {"int", "n", 3}});
  defineParams("p4", {{"int", "a", 1}, {"int", "b", 2}, {"int", "c", 3}, {"int", "d", 4}});
  ASSERT_TRUE(kx.call("kxDef", {"int", "r", 77}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"double", "rd"}).ok());
  // One RawCall serves all rounds, so completions adds up over them and is checked once after the
  // loop.
  RawCall raw{&kx, {text(handle.c_str()), text("r"), text("raiseCode"), text("foreign")}};
  // Round 0 makes the first calls; rounds 1 and 2 repeat the same texts.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(kx.call("kxDllCall", {handle, "", "setError", "one"}).ok());
    EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "r", "slotsC", "p"}), 759);
    EXPECT_KX_ERROR(kx.call("kxDllCallC", {handle, "r", "slots3", "p"}), 759);
    EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "r", "slots2", "p"}), 759);
    EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "r", "raiseCode", "accepted"}), 759);
    EXPECT_KX_INT(kx.call("kxGet", {"r"}), 77) << "the return variable is not written";
    EXPECT_KX_INT(kx.call("kxDllLastError"), 1) << "the last error is not written";
    EXPECT_EQ(runCatching(makeRawCall, &raw), 0xE0000042u);
    EXPECT_FALSE(raw.returned);
    EXPECT_KX_INT(kx.call("kxDllCallC", {handle, "", "leaveFpuJunk", "p"}), 1);
    // A tag word of 0xFFFF marks all eight x87 registers empty, so neither what leaveFpuJunk left
    // behind nor a returned double may pile up over the rounds.
    EXPECT_EQ(fpuTagWord(), 0xFFFF);
    EXPECT_KX_INT(kx.call("kxDllCall", {handle, "rd", "fd", "d"}), 1);
    EXPECT_EQ(kx.call("kxGet", {"rd"}).floatValue, 1.5);
    EXPECT_EQ(fpuTagWord(), 0xFFFF);
    // Changes a field between calls with identical texts: the sum is 1 + 2 + (10 + i) + 4, or 17 +
    // i, so a kept call that also kept the argument values would fail from round 1 on.
    ASSERT_TRUE(kx.call("kxSet", {"p4.c", 10 + i}).ok());
    EXPECT_KX_INT(kx.call("kxDllCall", {handle, "r", "f4", "p4"}), 1);
    EXPECT_KX_INT(kx.call("kxGet", {"r"}), 17 + i) << "the fields are read at every call";
    // f4 has stored its sum in r; 77 is put back for the unwritten check of the next round.
    ASSERT_TRUE(kx.call("kxSet", {"r", 77}).ok());
  }
  EXPECT_EQ(raw.completions, 0);
}

TEST_F(Outcomes, GetSystemTimeFillsASystemTimeStructure) {
  // Eight WORD fields in the order of the Windows SYSTEMTIME, 16 bytes without padding, because
  // GetSystemTime writes by position.
  ASSERT_TRUE(kx.call("kxStructDef", {"SYSTEMTIME_t"}).ok());
  for (const char* f : {"wYear", "wMonth", "wDayOfWeek", "wDay", "wHour", "wMinute", "wSecond",
                        "wMilliseconds"})
    ASSERT_TRUE(kx.call("kxFieldDef", {"WORD", f}).ok());
  ASSERT_TRUE(kx.call("kxStructEnd").ok());
  ASSERT_TRUE(kx.call("kxDef", {"SYSTEMTIME_t", "st"}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"DWORD", "after", 0x25A5A5A5}).ok());
  defineParams("p", {{"LPWORD", "to"}});
  ASSERT_TRUE(kx.call("kxSet", {"p.to", kx.intOf("kxPtr", {"st"})}).ok());
  SYSTEMTIME before;
  // Taken before the call, so the year read through the host is the same, or one higher if the
  // year turns in between.
  GetSystemTime(&before);
  EXPECT_KX_INT(kx.call("kxDllCall", {"kernel32.dll", "", "GetSystemTime", "p"}), 1);
  int year = kx.intOf("kxGet", {"st.wYear"});
  EXPECT_GE(year, before.wYear);
  EXPECT_LE(year, before.wYear + 1);
  // The month gets a range check alone, since it too may turn between the two readings.
  int month = kx.intOf("kxGet", {"st.wMonth"});
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_KX_INT(kx.call("kxGet", {"after"}), 0x25A5A5A5);
}

TEST_F(Outcomes, VariadicFormattersInTheCConvention) {
  ASSERT_TRUE(kx.call("kxDef", {"char[64]", "buf"}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"char[32]", "fmt", "%d|%s|%.2f"}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"char[8]", "word", "ok"}).ok());
  ASSERT_TRUE(kx.call("kxDef", {"int", "n"}).ok());
  // The three pointers are filled in below; the double takes two slots, so six are placed in all.
  defineParams("p", {{"LPSTR", "out"}, {"LPSTR", "format"}, {"int", "i", -42}, {"LPSTR", "s"},
                     {"double", "d", 2.5}});
  ASSERT_TRUE(kx.call("kxSet", {"p.out", kx.intOf("kxPtr", {"buf"})}).ok());
  ASSERT_TRUE(kx.call("kxSet", {"p.format", kx.intOf("kxPtr", {"fmt"})}).ok());
  ASSERT_TRUE(kx.call("kxSet", {"p.s", kx.intOf("kxPtr", {"word"})}).ok());
  EXPECT_KX_INT(kx.call("kxDllCallC", {"msvcrt.dll", "n", "sprintf", "p"}), 1);
  EXPECT_KX_TEXT(kx.call("kxGet", {"buf"}), "-42|ok|2.50");
  // sprintf returns the length without the final zero: 3 + 1 + 2 + 1 + 4 = 11.
  EXPECT_KX_INT(kx.call("kxGet", {"n"}), 11);

  // wsprintfA has no floating-point formats, so the new format stops after the string. The double
  // is still placed but not read, which the C convention allows because the caller removes the
  // arguments.
  ASSERT_TRUE(kx.call("kxSet", {"fmt", "%d:%s"}).ok());
  EXPECT_KX_INT(kx.call("kxDllCallC", {"user32.dll", "n", "wsprintfA", "p"}), 1);
  EXPECT_KX_TEXT(kx.call("kxGet", {"buf"}), "-42:ok");
  EXPECT_KX_INT(kx.call("kxGet", {"n"}), 6);
  // The same variadic procedure under the stdcall rule: the stack check fails.
  EXPECT_KX_ERROR(kx.call("kxDllCall", {"user32.dll", "n", "wsprintfA", "p"}), 759);
}

}  // namespace
