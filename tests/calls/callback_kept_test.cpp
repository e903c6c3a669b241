// Item expressions evaluated at every callback: whatever an expression
// reaches through memory that changes between callbacks is read afresh,
// with or without the resolution that a call keeps for names and dots.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "callback_script.h"
#include "calls/callback_items.h"
#include "host/instance.h"

namespace {

class CallbackKept : public CallbackScript {
 protected:
  // The raw values item `index` of block `handle` captured.
  std::vector<uint32_t> raw(int handle, int index) {
    auto* inst = static_cast<ExtenderInstance*>(*kx.slot());
    const CbItem* it = cbItemAt(inst->cbItemBlocks[handle - CB_HANDLE_BASE], index);
    std::vector<uint32_t> v;
    for (int i = 0; i < it->valueCount; ++i) {
      uint32_t x = 0;
      std::memcpy(&x, it->values + i * it->valueSize, static_cast<size_t>(it->valueSize));
      v.push_back(x);
    }
    return v;
  }
};

}  // namespace

// kxtEnumTexts passes ("alpha", 0), ("beta", 1), ("abc...", 2), ("", 3).
TEST_F(CallbackKept, EveryCallbackSeesItsOwnArguments) {
  structure("ETXT", {{"FARPROC", "kxCallbackProc"}, {"int", "n"}});
  structure("CBT", {{"LPSTR", "text"}, {"int", "index"}});
  structure("HOLD", {{"CBT", "inner"}});
  def("ETXT", "et");
  def("CBT", "cbt");
  def("HOLD*", "hp");
  set("hp", ptrText("cbt"));
  set("et.n", "10");
  const std::vector<uint32_t> indexes = {0, 1, 2, 3}, firsts = {'a', 'b', 'a', 0};
  struct Row {
    const char* expression;
    std::vector<uint32_t> want;
  } rows[] = {
      {"cbt.index", indexes},       {"(cbt).index", indexes},  {"hp->inner.index", indexes},
      {"cbt.text[0]", firsts},      {"*cbt.text", firsts},     {"*hp->inner.text", firsts},
      {"(*hp).inner.text[0]", firsts},
  };
  const int n = static_cast<int>(sizeof rows / sizeof rows[0]);
  int h = kx.intOf("kxCBItemsAlloc", {n, 8, 0});
  for (int i = 0; i < n; ++i)
    EXPECT_KX_INT(kx.call("kxCBItemDef", {h, i, rows[i].expression, 0, 0}), 1);
  EXPECT_KX_INT(autoCall("kxtEnumTexts", "et", "ret", "cbt", h, 4), 4);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(rows[i].expression);
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, i}), 0);
    EXPECT_EQ(raw(h, i), rows[i].want);
  }
  // A second call resolves anew: the pointer now leads elsewhere.
  def("CBT", "other");
  set("other.index", "7");
  set("hp", ptrText("other"));
  EXPECT_KX_INT(autoCall("kxtEnumTexts", "et", "ret", "cbt", h, 1), 1);
  EXPECT_EQ(raw(h, 2), (std::vector<uint32_t>{0, 1, 2, 3, 7}));
  EXPECT_EQ(raw(h, 0), (std::vector<uint32_t>{0, 1, 2, 3, 0}));
}
