// kxCBAutoDllCall through the entry points with the test DLL's enumerators:
// arguments copied, values returned, the set-up checks in their order, the
// thread-local slot emptied on every way out.
#include <gtest/gtest.h>
#include <string>
#include "callback_script.h"
#include "seh_catch.h"
#include "base/errors.h"

using CallbackAuto = CallbackScript;

// Two-argument enumeration, maximum 3: answers 1, 1, 0, so the enumerator
// stops after the third callback; the item holds the three first arguments.
TEST_F(CallbackAuto, EnumeratesUntilTheFinalValue) {
  set("ep.n", "10");
  int h = kx.intOf("kxCBItemsAlloc", {1, 4, 4});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.first", 0, 0}), 1);
  EXPECT_KX_INT(autoCall("kxtEnumPairs", "ep", "ret", "cbp", h, 3, "rv"), 3);
  EXPECT_EQ(getInt("rv"), 3) << "the enumerator made three calls";
  EXPECT_EQ(intValues(h, 0, 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(getInt("cbp.first"), 3) << "the last callback's arguments stay";
  EXPECT_EQ(getInt("cbp.second"), 300);
  EXPECT_EQ(dll.lastRemoved(), 8);
  EXPECT_EQ(dll.regFaults(), 0);
  EXPECT_KX_INT(kx.call("kxCBItemError", {h, 0}), 0);
}

// The element returned at each call: 1 before the maximum, 0 from it on;
// with maximum 1 every callback returns element 0.
TEST_F(CallbackAuto, FinalValueFromTheMaximumOn) {
  set("ret", "{7, 9}");
  struct Row {
    int maxCalls, callbacks, lastAnswer;
  } rows[] = {{1, 1, 7}, {1, 4, 7}, {3, 2, 9}, {3, 3, 7}, {3, 5, 7}};
  int h = kx.intOf("kxCBItemsAlloc", {1, 1, 1});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.second", 0, 0}), 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "max " << row.maxCalls << ", " << row.callbacks << " calls");
    set("es.n", std::to_string(row.callbacks));
    EXPECT_KX_INT(autoCall("kxtEnumSlots", "es", "ret", "cbp", h, row.maxCalls, "rv"),
                  row.callbacks);
    EXPECT_EQ(getInt("rv"), row.lastAnswer);
    EXPECT_EQ(getInt("cbp.first"), 11);
    EXPECT_EQ(getInt("cbp.second"), 22);
  }
}

// Blank callback parameters: nothing is read or removed; blank return
// variable: no value is set, and the call still counts.
TEST_F(CallbackAuto, BlankParametersAndReturnVariable) {
  set("es.n", "4");
  set("cbp.first", "55");
  int h = kx.intOf("kxCBItemsAlloc", {1, 2, 2});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.first", 0, 0}), 1);
  EXPECT_KX_INT(autoCall("kxtEnumSlots", "es", "", "", h, 2), 4);
  EXPECT_EQ(dll.lastRemoved(), 0);
  EXPECT_EQ(dll.regFaults(), 0);
  EXPECT_EQ(getInt("cbp.first"), 55);
  EXPECT_EQ(intValues(h, 0, 4), (std::vector<int32_t>{55, 55, 55, 55}));
  EXPECT_KX_INT(autoCall("kxtEnumSlots", "es", "  ", "cbp", h, 2), 4) << "blanks are blank";
  EXPECT_EQ(dll.lastRemoved(), 8);
  EXPECT_EQ(getInt("cbp.first"), 11);
}

// Floating and narrow return elements: ST0 for float and double, the low
// bits of EAX for 1- and 2-byte elements.
TEST_F(CallbackAuto, ReturnElementTypes) {
  structure("EDBL", {{"FARPROC", "kxCallbackProc"}, {"int", "n"}, {"LPDOUBLE", "out"}});
  structure("CBD", {{"DWORD", "index"}});
  def("EDBL", "ed");
  def("CBD", "cbd");
  def("double[4]", "outs");
  set("ed.n", "4");
  set("ed.out", ptrText("outs"));
  int h = kx.intOf("kxCBItemsAlloc", {1, 1, 1});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbd.index", 0, 0}), 1);
  struct Row {
    const char* type;
    const char* elements;
    double finalValue, ordinaryValue;
  } rows[] = {{"double[2]", "{2.5, -0.125}", 2.5, -0.125},
              {"float[2]", "{1.5, 0.1}", 1.5, static_cast<float>(0.1)},
              {"double[3]", "{1e300, 3, 99}", 1e300, 3}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    std::string name = "fr" + std::to_string(n++);
    def(row.type, name.c_str(), row.elements);
    set("outs", "{0, 0, 0, 0}");
    EXPECT_KX_INT(autoCall("kxtEnumDoubles", "ed", name.c_str(), "cbd", h, 3), 4);
    EXPECT_EQ(dll.lastRemoved(), 4);
    EXPECT_EQ(getFloat("outs[0]"), row.ordinaryValue);
    EXPECT_EQ(getFloat("outs[1]"), row.ordinaryValue);
    EXPECT_EQ(getFloat("outs[2]"), row.finalValue);
    EXPECT_EQ(getFloat("outs[3]"), row.finalValue);
  }
  struct IntRow {
    const char* type;
    const char* elements;
    uint32_t mask, ordinaryValue;
  } intRows[] = {{"BYTE[2]", "{200, 17}", 0xFF, 17},
                 {"short[2]", "{-2, -3}", 0xFFFF, 0xFFFD},
                 {"LPDWORD[2]", "{0, 123456}", 0xFFFFFFFF, 123456}};
  for (const IntRow& row : intRows) {
    SCOPED_TRACE(row.type);
    std::string name = "ir" + std::to_string(n++);
    def(row.type, name.c_str(), row.elements);
    set("es.n", "2");
    EXPECT_KX_INT(autoCall("kxtEnumSlots", "es", name.c_str(), "cbp", h, 3, "rv"), 2);
    EXPECT_EQ(static_cast<uint32_t>(getInt("rv")) & row.mask, row.ordinaryValue);
  }
}

namespace {

KexalHost* gHost;  // the host of the test that runs lateCallback

// Calls the stored callback directly, as a DLL would after the call returned.
void lateCallback(void* dll) { static_cast<TestDll*>(dll)->callStored(1, 2); }

// kxDllCall of kxtCallStored made with the raw entry point: the exception
// leaves the extender, so nothing of the test fixture may be on the way.
void lateCallbackThroughExtender(void*) {
  static char module[] = "kxtestdll.dll", none[] = "", proc[] = "kxtCallStored", params[] = "ab";
  HostValue args[4] = {};
  char* texts[4] = {module, none, proc, params};
  for (int i = 0; i < 4; ++i) {
    args[i].typeFlags = VALUE_TEXT;
    args[i].stringValue = texts[i];
  }
  HostValue result{};
  KexalLibrary::get().extender(0, 0, 0, KexalHost::numberOf("kxDllCall"), nullptr, 0,
                               gHost->slot(), args, 4, &result);
}

}  // namespace

// A callback made after its call returned finds no context and raises 767,
// which kxDllCall's guard lets pass to the host.
TEST_F(CallbackAuto, LateCallbackRaises767) {
  structure("ESTORE", {{"FARPROC", "kxCallbackProc"}});
  structure("AB", {{"DWORD", "a"}, {"DWORD", "b"}});
  def("ESTORE", "est");
  def("AB", "ab");
  int h = kx.intOf("kxCBItemsAlloc", {1, 1, 1});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.first", 0, 0}), 1);
  EXPECT_KX_INT(autoCall("kxtStoreCallback", "est", "ret", "cbp", h, 1), 0);
  EXPECT_EQ(runCatching(lateCallback, &dll), static_cast<DWORD>(ERR_TLS_GET));
  gHost = &kx;
  EXPECT_EQ(runCatching(lateCallbackThroughExtender, nullptr), static_cast<DWORD>(ERR_TLS_GET));
  EXPECT_KX_ERROR(kx.call("kxCBItemVar", {h, 0}), 739) << "no callback reached the items";
  EXPECT_KX_INT(kx.call("kxCBItemsFree", {h}), 1) << "the instance goes on working";
}

// The set-up checks in their order; each leaves the items untouched, calls
// nothing, and leaves the thread-local slot empty.
TEST_F(CallbackAuto, SetUpChecksInOrder) {
  structure("NOCB", {{"FARPROC", "cb"}, {"int", "n"}});
  structure("WITHARRAY", {{"DWORD", "a"}, {"int[2]", "b"}});
  structure("WITHSTRUCT", {{"DWORD", "a"}, {"CBP", "inner"}});
  structure("RETS", {{"int[2]", "arr"}});
  structure("EMPTY", {});
  structure("ESTORE", {{"FARPROC", "kxCallbackProc"}});
  def("NOCB", "nocb");
  def("WITHARRAY", "wa");
  def("WITHSTRUCT", "ws");
  def("ESTORE", "est");
  def("int[1]", "ret1");
  def("double[1]", "dret1");
  def("CBP[2]", "sret");
  def("EMPTY*", "pempty");
  def("RETS*", "prets", "16");
  def("CBP*", "pcbp", "16");
  def("double[2]", "dret", "{1, 2}");
  set("ep.n", "5");
  int h = kx.intOf("kxCBItemsAlloc", {2, 1, 1});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.first", 0, 0}), 1);
  int full = kx.intOf("kxCBItemsAlloc", {1, 1, 1});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {full, 0, "cbp.first", 0, 0}), 1);
  struct Row {
    const char* name;
    const char* params;
    const char* cbReturn;
    const char* cbParams;
    int handle, maxCalls, code;
  } rows[] = {
      {"plain int return", "ep", "rv", "cbp", full, 3, 764},
      {"one-element return", "ep", "ret1", "cbp", full, 3, 764},
      {"one-element double return", "ep", "dret1", "cbp", full, 3, 764},
      {"struct elements", "ep", "sret", "cbp", full, 3, 764},
      {"764 before 755", "ep", "rv", "rv", full, 3, 764},
      {"unreadable return", "ep", "prets->arr", "cbp", full, 3, 713},
      {"return unresolved", "ep", "nosuch", "cbp", full, 3, 701},
      {"params not struct", "ep", "ret", "rv", full, 3, 755},
      {"params empty", "ep", "ret", "*pempty", full, 3, 724},
      {"array field", "ep", "ret", "wa", full, 3, 766},
      {"struct field", "ep", "ret", "ws", full, 3, 766},
      {"unwritable params", "ep", "ret", "*pcbp", full, 3, 713},
      {"params unresolved", "ep", "ret", "nosuch", full, 3, 701},
      {"766 before 742", "ep", "ret", "wa", h, 0, 766},
      {"undefined item", "ep", "ret", "cbp", h, 3, 742},
      {"742 before 743", "ep", "ret", "cbp", h, 0, 742},
      {"maximum 0", "ep", "ret", "cbp", full, 0, 743},
      {"maximum -1", "ep", "dret", "", full, -1, 743},
      {"no kxCallbackProc", "nocb", "ret", "cbp", full, 3, 761},
      {"params of the call unresolved", "nosuch", "ret", "cbp", full, 3, 701},
  };
  EXPECT_KX_INT(autoCall("kxtStoreCallback", "est", "ret", "cbp", full, 1), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_KX_ERROR(autoCall("kxtEnumPairs", row.params, row.cbReturn, row.cbParams, row.handle,
                             row.maxCalls, "rv"),
                    row.code);
    EXPECT_EQ(getInt("rv"), 0) << "nothing was called";
    EXPECT_EQ(runCatching(lateCallback, &dll), static_cast<DWORD>(ERR_TLS_GET))
        << "the thread-local slot is empty";
  }
  EXPECT_KX_ERROR(kx.call("kxCBItemVar", {full, 0}), 739) << "nothing was captured";
}

// The handle is checked before the module; the heap before everything.
TEST_F(CallbackAuto, HandleAndModuleChecks) {
  int h = kx.intOf("kxCBItemsAlloc", {1, 1, 1});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.first", 0, 0}), 1);
  struct Row {
    const char* name;
    const char* module;
    const char* proc;
    int handle, code;
  } rows[] = {
      {"bad handle first", "no-such-module.dll", "kxtEnumPairs", 300, 734},
      {"empty slot", "kxtestdll.dll", "kxtEnumPairs", h + 1, 734},
      {"no module", "no-such-module.dll", "kxtEnumPairs", h, 757},
      {"unreadable handle", "?abc", "kxtEnumPairs", h, 757},
      {"null handle", "?0", "kxtEnumPairs", h, 757},
      {"no procedure", "kxtestdll.dll", "kxtNoSuchProcedure", h, 758},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_KX_ERROR(kx.call("kxCBAutoDllCall",
                            {row.module, "", row.proc, "ep", "ret", "cbp", row.handle, 3}),
                    row.code);
  }
  KexalHost bare;
  EXPECT_KX_ERROR(bare.call("kxCBAutoDllCall",
                            {"kxtestdll.dll", "", "kxtEnumPairs", "ep", "ret", "cbp", 300, 3}),
                  709);
}

// The real system enumeration: every installed code page as a text item.
TEST_F(CallbackAuto, SystemCodePagesAsStringItems) {
  structure("ECP", {{"FARPROC", "kxCallbackProc"}, {"DWORD", "flags"}});
  structure("CBCP", {{"LPSTR", "page"}});
  def("ECP", "ecp");
  def("CBCP", "cbcp");
  def("BOOL[2]", "goOn", "{1, 1}");
  set("ecp.flags", "1");  // installed code pages
  int h = kx.intOf("kxCBItemsAlloc", {1, 16, 16});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbcp.page", 1, 8}), 1);
  Outcome o = kx.call("kxCBAutoDllCall",
                      {"kernel32.dll", "rv", "EnumSystemCodePagesA", "ecp", "goOn", "cbcp", h, 1000});
  ASSERT_TRUE(o.ok()) << o.text;
  ASSERT_GT(o.intValue, 0);
  EXPECT_EQ(getInt("rv"), 1);
  EXPECT_KX_INT(kx.call("kxCBItemError", {h, 0}), 0);
  std::string lit = kx.textOf("kxCBItemVar", {h, 0});
  bool found1252 = false;
  for (int i = 0; i < o.intValue; ++i) {
    auto text = reinterpret_cast<const char*>(getInt(lit + "[" + std::to_string(i) + "]"));
    std::string page(text);
    SCOPED_TRACE(page);
    EXPECT_FALSE(page.empty());
    EXPECT_EQ(page.find_first_not_of("0123456789"), std::string::npos);
    found1252 = found1252 || page == "1252";
  }
  EXPECT_TRUE(found1252);
}

// Wide string items: the system's UTF-16 texts converted, and a text cut
// to the maximum byte count between characters, never inside one.
TEST_F(CallbackAuto, WideStringItemsAreConverted) {
  kx.wideTypes();
  kx.call("kxControl", {2, 65001});
  structure("ECPW", {{"FARPROC", "kxCallbackProc"}, {"DWORD", "flags"}});
  structure("CBCPW", {{"LPWSTR", "page"}});
  def("ECPW", "ecp");
  def("CBCPW", "cbcp");
  def("BOOL[2]", "goOn", "{1, 1}");
  def("WCHAR[8]", "cjk");
  def("WCHAR[8]", "astral");
  ASSERT_TRUE(kx.call("kxStrSet", {"cjk", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"}).ok());
  ASSERT_TRUE(kx.call("kxStrSet", {"astral", "a\xF0\x9F\x98\x80"}).ok());
  set("ecp.flags", "1");  // installed code pages
  def("LPWSTR", "lost", "16");
  int h = kx.intOf("kxCBItemsAlloc", {6, 16, 16});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 5, "lost", 1, 8}), 1);
  struct { const char* expression; int maxBytes; std::string first; } rows[] = {
      {"cbcp.page", 8, ""},  // a code page number: checked below
      {"cjk", 8, "\xE4\xB8\xAD\xE6\x96\x87"},
      {"cjk", 32, "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"},
      {"astral", 5, "a"},
      {"astral", 6, "a\xF0\x9F\x98\x80"},
  };
  for (int i = 0; i < 5; ++i)
    EXPECT_KX_INT(kx.call("kxCBItemDef", {h, i, rows[i].expression, 1, rows[i].maxBytes}), 1);
  Outcome o = kx.call("kxCBAutoDllCall", {"kernel32.dll", "rv", "EnumSystemCodePagesW", "ecp",
                                          "goOn", "cbcp", h, 1000});
  ASSERT_TRUE(o.ok()) << o.text;
  ASSERT_GT(o.intValue, 0);
  bool found1252 = false;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(rows[i].expression + std::string(" ") + std::to_string(rows[i].maxBytes));
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, i}), 0);
    std::string lit = kx.textOf("kxCBItemVar", {h, i});
    for (int j = 0; j < o.intValue; ++j) {
      auto text = reinterpret_cast<const char*>(getInt(lit + "[" + std::to_string(j) + "]"));
      std::string value(text);
      if (i > 0) {
        EXPECT_EQ(value, rows[i].first);
        continue;
      }
      EXPECT_FALSE(value.empty());
      EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value;
      found1252 = found1252 || value == "1252";
    }
  }
  EXPECT_TRUE(found1252);
  // A text that cannot be read keeps its address, as a char text does.
  EXPECT_KX_INT(kx.call("kxCBItemError", {h, 5}), 0);
  EXPECT_EQ(intValues(h, 5, 2), (std::vector<int32_t>{16, 16}));
  // In a double-byte code page a character of two bytes that would pass
  // the limit is left out whole too.
  kx.call("kxControl", {2, 932});
  int dbcs = kx.intOf("kxCBItemsAlloc", {1, 16, 16});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {dbcs, 0, "cjk", 1, 6}), 1);
  o = kx.call("kxCBAutoDllCall", {"kernel32.dll", "rv", "EnumSystemCodePagesW", "ecp", "goOn",
                                  "cbcp", dbcs, 1});
  ASSERT_TRUE(o.ok()) << o.text;
  std::string lit = kx.textOf("kxCBItemVar", {dbcs, 0});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(getInt(lit + "[0]"))), "\x92\x86\x95\xB6");
}

// A stack out of place after the call fails with 759, accepted by this
// command's guard, and the context is released on the way out.
TEST_F(CallbackAuto, StackProblemReleasesTheContext) {
  structure("ESTORE", {{"FARPROC", "kxCallbackProc"}});
  def("ESTORE", "est");
  int h = kx.intOf("kxCBItemsAlloc", {1, 1, 1});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.first", 0, 0}), 1);
  EXPECT_KX_INT(autoCall("kxtStoreCallback", "est", "ret", "cbp", h, 1), 0);
  set("ep.n", "0");
  EXPECT_KX_ERROR(autoCall("writeIntsC", "ep", "ret", "cbp", h, 3, "rv"), 759);
  EXPECT_EQ(runCatching(lateCallback, &dll), static_cast<DWORD>(ERR_TLS_GET))
      << "the thread-local slot is empty";
  EXPECT_KX_INT(autoCall("kxtEnumPairs", "ep", "ret", "cbp", h, 3), 0) << "the next call works";
}
