// The script set-up shared by the automatic-call tests: callback parameter
// structures, the test DLL's parameter structures, a callback return array,
// and direct access to what the test DLL recorded.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "host_fixture.h"
#include "../testdll/probe_result.h"

// The test DLL, loaded by the test as well so that what it recorded stays.
struct TestDll {
  HMODULE module = LoadLibraryA("kxtestdll.dll");
  int(__stdcall* lastRemoved)() = reinterpret_cast<int(__stdcall*)()>(proc("kxtLastRemoved"));
  int(__stdcall* regFaults)() = reinterpret_cast<int(__stdcall*)()>(proc("kxtRegFaults"));
  int(__stdcall* callStored)(DWORD, DWORD) =
      reinterpret_cast<int(__stdcall*)(DWORD, DWORD)>(proc("kxtCallStored"));
  FARPROC proc(const char* name) {
    FARPROC p = module ? GetProcAddress(module, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  ~TestDll() { FreeLibrary(module); }
};

class CallbackScript : public ::testing::Test {
 protected:
  KexalHost kx;
  TestDll dll;

  // A structure type of (type text, field name) fields.
  void structure(const char* name, std::vector<std::pair<const char*, const char*>> fields) {
    ASSERT_TRUE(kx.call("kxStructDef", {name}).ok()) << name;
    for (auto& [type, field] : fields)
      ASSERT_TRUE(kx.call("kxFieldDef", {type, field}).ok()) << name << "." << field;
    ASSERT_TRUE(kx.call("kxStructEnd").ok()) << name;
  }
  void def(const char* type, const char* name, const char* value = nullptr) {
    Outcome o = value ? kx.call("kxDef", {type, name, value}) : kx.call("kxDef", {type, name});
    ASSERT_TRUE(o.ok()) << type << " " << name << ": " << o.text;
  }
  void set(const std::string& ref, const std::string& value) {
    Outcome o = kx.call("kxSet", {ref, value});
    ASSERT_TRUE(o.ok()) << ref << " = " << value << ": " << o.text;
  }
  int32_t getInt(const std::string& ref) {
    Outcome o = kx.call("kxGet", {ref});
    EXPECT_TRUE(o.ok() && (o.typeFlags & VALUE_INT)) << ref << ": " << o.text;
    return o.intValue;
  }
  double getFloat(const std::string& ref) {
    Outcome o = kx.call("kxGet", {ref});
    EXPECT_TRUE(o.ok() && (o.typeFlags & VALUE_FLOAT)) << ref << ": " << o.text;
    return o.floatValue;
  }
  std::string ptrText(const char* ref) { return std::to_string(kx.intOf("kxPtr", {ref})); }

  // kxCBAutoDllCall on the test DLL.
  Outcome autoCall(const char* proc, const char* params, const char* cbReturn,
                   const char* cbParams, int handle, int maxCalls, const char* ret = "") {
    return kx.call("kxCBAutoDllCall",
                   {"kxtestdll.dll", ret, proc, params, cbReturn, cbParams, handle, maxCalls});
  }
  // The values an item captured, read through its literal and subscripts.
  std::vector<int32_t> intValues(int handle, int index, int count) {
    std::string lit = kx.textOf("kxCBItemVar", {handle, index});
    std::vector<int32_t> v;
    for (int i = 0; i < count; ++i) v.push_back(getInt(lit + "[" + std::to_string(i) + "]"));
    return v;
  }

  // Callback parameters of two DWORDs, the enumerators' parameter
  // structures, and a return array that answers 1 until the maximum, then 0.
  void SetUp() override {
    kx.heap();
    structure("CBP", {{"DWORD", "first"}, {"DWORD", "second"}});
    structure("EP", {{"FARPROC", "kxCallbackProc"}, {"int", "n"}});
    structure("ESLOTS", {{"FARPROC", "kxCallbackProc"}, {"int", "n"}, {"LPDWORD", "slots"},
                         {"int", "count"}});
    def("CBP", "cbp");
    def("EP", "ep");
    def("ESLOTS", "es");
    def("int[2]", "ret", "{0, 1}");
    def("int", "rv");
    def("DWORD[4]", "slotv", "{11, 22, 33, 44}");
    set("es.slots", ptrText("slotv"));
    set("es.count", "2");
  }
};
