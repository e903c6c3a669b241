// cdecl callbacks: a kxCallbackProcC field receives the callback entry that
// leaves the arguments to its caller. A cdecl caller runs it a million times
// with its stack and registers checked after each; which field receives
// which entry, and the structures whose meaning stays as it was.
#include <gtest/gtest.h>
#include "callback_script.h"
#include "seh_catch.h"

namespace {

class CallbackCdecl : public CallbackScript {
 protected:
  void SetUp() override {
    CallbackScript::SetUp();
    handle = kx.intOf("kxCBItemsAlloc", {1, 1, 0});
    EXPECT_KX_INT(kx.call("kxCBItemDef", {handle, 0, "cbp.second", 0, 0}), 1);
  }

  // The slots a recording procedure of the test DLL received.
  std::vector<uint32_t> recorded() {
    uint32_t slots[8];
    int n = reinterpret_cast<int(__cdecl*)(uint32_t*)>(dll.proc("kxtRecorded"))(slots);
    return std::vector<uint32_t>(slots, slots + n);
  }

  int handle = 0;  // a block of one item that captures the second argument
};

TEST_F(CallbackCdecl, AMillionCallbacksLeaveTheCallersStackAlone) {
  structure("ECDECL", {{"FARPROC", "kxCallbackProcC"}, {"int", "n"}, {"LPDWORD", "slots"},
                       {"int", "count"}});
  def("ECDECL", "ec");
  set("ec.n", "1000000");
  set("ec.slots", ptrText("slotv"));
  set("ec.count", "2");
  set("rv", "-1");
  EXPECT_KX_INT(autoCall("kxtEnumCdecl", "ec", "ret", "cbp", handle, 1000000, "rv"), 1000000);
  EXPECT_EQ(getInt("rv"), 0) << "callbacks that removed arguments or changed a kept register";
  EXPECT_EQ(dll.regFaults(), 0);
  EXPECT_EQ(dll.lastRemoved(), 0);
  EXPECT_EQ(getInt("cbp.first"), 11) << "the arguments are read as for kxCallbackProc";
  EXPECT_EQ(getInt("cbp.second"), 22);
  EXPECT_EQ(intValues(handle, 0, 1), (std::vector<int32_t>{22}));
  EXPECT_KX_INT(kx.call("kxCBItemError", {handle, 0}), 765) << "a full item, as always";
}

// Fields receive entries only with a callback; a kxCallbackProcC field only
// where no kxCallbackProc field is, and alone.
TEST_F(CallbackCdecl, WhichFieldReceivesWhichEntry) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> fields;
    const char* proc;
    int code;                     // 0: the call is made
    std::vector<const char*> got; // per slot: "std", "cdecl" or "own"
  } rows[] = {
      {"kxCallbackProc", {{"FARPROC", "kxCallbackProc"}}, "slots1", 0, {"std"}},
      {"kxCallbackProcC", {{"FARPROC", "kxCallbackProcC"}}, "slots1", 0, {"cdecl"}},
      {"kxCallbackProcC among others",
       {{"DWORD", "a"}, {"LPDWORD", "kxCallbackProcC"}, {"DWORD", "b"}}, "slots3", 0,
       {"own", "cdecl", "own"}},
      {"both: as without kxCallbackProcC",
       {{"FARPROC", "kxCallbackProc"}, {"FARPROC", "kxCallbackProcC"}}, "slots2", 0,
       {"std", "own"}},
      {"kxCallbackProc twice", {{"FARPROC", "kxCallbackProc"}, {"FARPROC", "kxCallbackProc"}},
       "slots2", 0, {"std", "std"}},
      {"kxCallbackProcC twice",
       {{"FARPROC", "kxCallbackProcC"}, {"FARPROC", "kxCallbackProcC"}}, "slots2", 761, {}},
      {"kxCallbackProcC not a pointer", {{"DWORD", "kxCallbackProcC"}}, "slots1", 761, {}},
  };
  uint32_t entries[2] = {0, 0};  // stdcall and cdecl entry, as first seen
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string type = "R" + std::to_string(n++);
    structure(type.c_str(), row.fields);
    def(type.c_str(), ("v" + type).c_str());
    for (auto& [t, field] : row.fields) set("v" + type + "." + field, "0x1234");
    int calls = reinterpret_cast<int(__cdecl*)()>(dll.proc("kxtCalls"))();
    Outcome o = autoCall(row.proc, ("v" + type).c_str(), "ret", "cbp", handle, 3);
    if (row.code) {
      EXPECT_KX_ERROR(o, row.code);
      EXPECT_EQ(reinterpret_cast<int(__cdecl*)()>(dll.proc("kxtCalls"))(), calls);
      continue;
    }
    EXPECT_KX_INT(o, 0) << "no callback made";
    std::vector<uint32_t> slots = recorded();
    ASSERT_EQ(slots.size(), row.got.size());
    for (size_t i = 0; i < slots.size(); ++i) {
      std::string want = row.got[i];
      if (want == "own") {
        EXPECT_EQ(slots[i], 0x1234u) << i;
        continue;
      }
      uint32_t& entry = entries[want == "std" ? 0 : 1];
      if (!entry) entry = slots[i];
      EXPECT_EQ(slots[i], entry) << i;
      EXPECT_NE(slots[i], 0x1234u) << i;
    }
  }
  EXPECT_NE(entries[0], entries[1]) << "two different entries";
  // Without a callback every field passes its own value.
  structure("PLAIN", {{"FARPROC", "kxCallbackProc"}, {"FARPROC", "kxCallbackProcC"}});
  def("PLAIN", "plain", "{5, 6}");
  EXPECT_KX_INT(kx.call("kxDllCall", {"kxtestdll.dll", "", "slots2", "plain"}), 1);
  EXPECT_EQ(recorded(), (std::vector<uint32_t>{5, 6}));
}

}  // namespace
