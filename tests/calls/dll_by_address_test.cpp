// Procedures named by address ("*" and a number): exported procedures and
// the methods of an object reached through its method table are called;
// addresses in data, in no memory at all, or texts that are no number are
// refused with 758 before anything is called.
#include <gtest/gtest.h>
#include <string>
#include "dll_support.h"

namespace {

class ByAddress : public DllCallTest {
 protected:
  // "*" and the address of an export of the test DLL, in decimal or hex.
  std::string addressOf(const char* name, bool hex = false) {
    uint32_t a = reinterpret_cast<uint32_t>(GetProcAddress(dll, name));
    EXPECT_NE(a, 0u) << name;
    char text[16];
    wsprintfA(text, hex ? "*0x%X" : "*%u", a);
    return text;
  }
};

TEST_F(ByAddress, ExportsCalledThroughTheirAddress) {
  defineParams("p", {{"int", "a", 5}, {"int", "b", 6}});
  ASSERT_TRUE(kx.call("kxDef", {"int", "r"}).ok());
  struct Case {
    const char* command;
    std::string module;
    std::string proc;
  } cases[] = {
      {"kxDllCall", handle, addressOf("slots2")},
      {"kxDllCall", handle, addressOf("slots2", true)},
      {"kxDllCallC", "kxtestdll.dll", addressOf("slotsC")},
      {"kxDllCall", "?" + std::to_string(reinterpret_cast<uint32_t>(GetModuleHandleA("kernel32"))),
       addressOf("slots2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.command << " " << c.module << " " << c.proc);
    int calls = recordingCalls();
    ASSERT_TRUE(kx.call("kxSet", {"r", 0}).ok());
    EXPECT_KX_INT(kx.call(c.command, {c.module, "r", c.proc, "p"}), 1);
    EXPECT_EQ(recordingCalls(), calls + 1);
    std::vector<uint32_t> got = recorded();
    got.resize(2);
    EXPECT_EQ(got, (std::vector<uint32_t>{5, 6}));
    EXPECT_KX_INT(kx.call("kxGet", {"r"}), c.command[9] ? 6 : 2) << "its result is stored";
  }
}

// The way to call a method of a COM object: the object's first word is its
// method table, whose entries are stdcall procedures taking the object first.
TEST_F(ByAddress, MethodsThroughTheMethodTable) {
  defineParams("start", {{"int", "value", 10}});
  ASSERT_TRUE(kx.call("kxDef", {"LPDWORD", "object"}).ok());
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "object", "kxtCounter", "start"}), 1);
  ASSERT_TRUE(kx.call("kxDef", {"LPDWORD", "methods", kx.intOf("kxGet", {"*object"})}).ok());
  std::string add = "*" + std::to_string(kx.intOf("kxGet", {"methods[0]"}));
  std::string total = "*" + std::to_string(kx.intOf("kxGet", {"methods[1]"}));
  defineParams("addArgs", {{"LPDWORD", "self", kx.intOf("kxGet", {"object"})}, {"int", "n", 5}});
  defineParams("totalArgs", {{"LPDWORD", "self", kx.intOf("kxGet", {"object"})}});
  ASSERT_TRUE(kx.call("kxDef", {"int", "sum"}).ok());
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "sum", add, "addArgs"}), 1);
  EXPECT_KX_INT(kx.call("kxGet", {"sum"}), 15);
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "sum", add, "addArgs"}), 1);
  ASSERT_TRUE(kx.call("kxSet", {"sum", 0}).ok());
  EXPECT_KX_INT(kx.call("kxDllCall", {handle, "sum", total, "totalArgs"}), 1);
  EXPECT_KX_INT(kx.call("kxGet", {"sum"}), 20);
}

// Refused before anything is called: the return variable and the last
// error stay as they were. The module is still read and checked first.
TEST_F(ByAddress, AddressesThatAreNoCodeAreRefused) {
  defineParams("p", {{"int", "a", 5}, {"int", "b", 6}});
  ASSERT_TRUE(kx.call("kxDef", {"int", "r", 77}).ok());
  std::string heapVar = "*" + std::to_string(kx.intOf("kxPtr", {"r"}));
  std::string data = "*" + std::to_string(reinterpret_cast<uint32_t>(
                               GetProcAddress(dll, "kxtDataWord")));
  ASSERT_NE(data, "*0");
  defineParams("err", {{"DWORD", "code", 4321}});
  ASSERT_TRUE(kx.call("kxDllCall", {handle, "", "setError", "err"}).ok());
  struct Case {
    std::string module;
    std::string proc;
    int code;
  } cases[] = {
      {handle, "*0", 758},       {handle, "*0x0", 758},      {handle, heapVar, 758},
      {handle, data, 758},       {handle, "*", 758},         {handle, "*slots2", 758},
      {handle, "*0x", 758},      {handle, "* 12x", 758},     {handle, "*-1", 758},
      {"?0", addressOf("slots2"), 757}, {"?x", addressOf("slots2"), 757},
      {"no such.dll", addressOf("slots2"), 757},
  };
  int calls = recordingCalls();
  for (const Case& c : cases) {
    for (const char* command : {"kxDllCall", "kxDllCallC"}) {
      SCOPED_TRACE(::testing::Message() << command << " " << c.module << " " << c.proc);
      EXPECT_KX_ERROR(kx.call(command, {c.module, "r", c.proc, "p"}), c.code);
    }
  }
  EXPECT_EQ(recordingCalls(), calls);
  EXPECT_KX_INT(kx.call("kxGet", {"r"}), 77);
  EXPECT_KX_INT(kx.call("kxDllLastError"), 4321);
}

}  // namespace
