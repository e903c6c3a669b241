// What callback items capture during kxCBAutoDllCall: values appended over
// calls, failures recorded per item while the others go on, texts cut to
// their maximum, storage grown in steps with the literal following it.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "callback_script.h"
#include "calls/callback_items.h"
#include "host/instance.h"

namespace {

class CallbackItems : public CallbackScript {
 protected:
  CbItem* item(int handle, int index) {
    auto* inst = static_cast<ExtenderInstance*>(*kx.slot());
    return cbItemAt(inst->cbItemBlocks[handle - CB_HANDLE_BASE], index);
  }
  // Three callbacks (1, 100), (2, 200), (3, 300) through kxtEnumPairs.
  void threeCallbacks(int handle) {
    set("ep.n", "10");
    EXPECT_KX_INT(autoCall("kxtEnumPairs", "ep", "ret", "cbp", handle, 3), 3);
  }
  // The texts a string item captured.
  std::vector<std::string> texts(int handle, int index, int count) {
    std::vector<std::string> v;
    for (int32_t address : intValues(handle, index, count))
      v.push_back(reinterpret_cast<const char*>(address));
    return v;
  }
};

}  // namespace

// Each failing item records its code and stops; the others capture on.
TEST_F(CallbackItems, FailuresAreRecordedPerItem) {
  int first = kx.intOf("kxCBItemsAlloc", {1, 4, 4});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {first, 0, "cbp.first", 0, 0}), 1);
  threeCallbacks(first);
  std::string pointerForm = kx.textOf("kxCBItemVar", {first, 0});
  def("LPDWORD", "bad", "16");
  int h = kx.intOf("kxCBItemsAlloc", {6, 4, 4});
  struct Row {
    const char* expression;
    int isString, maxBytes, code, values;
  } rows[] = {
      {"cbp.first", 0, 0, 0, 3},        {"nosuch", 0, 0, 701, 0},
      {"cbp.first", 1, 8, 716, 0},      {"*bad", 0, 0, 713, 1},
      {pointerForm.c_str(), 0, 0, 748, 0}, {"cbp.second", 0, 1, 0, 3},
  };
  for (int i = 0; i < 6; ++i)
    EXPECT_KX_INT(kx.call("kxCBItemDef", {h, i, rows[i].expression, rows[i].isString,
                                          rows[i].maxBytes}), 1);
  threeCallbacks(h);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(rows[i].expression);
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, i}), rows[i].code);
    EXPECT_EQ(item(h, i)->valueCount, rows[i].values);
    if (rows[i].values == 0) EXPECT_KX_ERROR(kx.call("kxCBItemVar", {h, i}), 739);
  }
  EXPECT_EQ(intValues(h, 0, 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(intValues(h, 3, 1), (std::vector<int32_t>{16})) << "713 keeps the source address";
  EXPECT_EQ(item(h, 5)->valueSize, 4) << "a cut value keeps its full size";
  EXPECT_EQ(intValues(h, 5, 3), (std::vector<int32_t>{100, 200, 300 & 0xFF}))
      << "cut to the first byte, zeros after it";
}

// A value cut below its type's size holds the first maxBytes bytes and
// zeros after them, at the full size's stride: every subscript of the
// item's literal names its own callback's value.
TEST_F(CallbackItems, CutValuesKeepTheirFullSize) {
  int h = kx.intOf("kxCBItemsAlloc", {2, 2, 2});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp", 0, 4}), 1);
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 1, "cbp", 0, 6}), 1);
  threeCallbacks(h);
  for (int index = 0; index < 2; ++index) {
    SCOPED_TRACE(index == 0 ? "cut to 4 bytes" : "cut to 6 bytes");
    std::string lit = kx.textOf("kxCBItemVar", {h, index});
    EXPECT_KX_INT(kx.call("kxSizeOf", {lit + "[1]"}), 8);
    for (int i = 0; i < 3; ++i) {
      std::string value = lit + "[" + std::to_string(i) + "]";
      EXPECT_KX_INT(kx.call("kxGet", {value + ".first"}), i + 1) << value;
      EXPECT_KX_INT(kx.call("kxGet", {value + ".second"}), index == 0 ? 0 : (i + 1) * 100 & 0xFFFF)
          << value;
    }
    EXPECT_KX_TEXT(kx.call("kxHexGet", {lit + "[2]"}),
                   index == 0 ? "0000000000000003" : "0000012C00000003");
  }
}

// A second call appends; an item that failed stays failed even when what
// its expression names exists by then.
TEST_F(CallbackItems, CallsAppendToTheSameBlock) {
  int h = kx.intOf("kxCBItemsAlloc", {2, 4, 4});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.first", 0, 0}), 1);
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 1, "later", 0, 0}), 1);
  threeCallbacks(h);
  EXPECT_KX_INT(kx.call("kxCBItemError", {h, 1}), 701);
  def("int", "later", "4");
  set("ep.n", "10");
  EXPECT_KX_INT(autoCall("kxtEnumPairs", "ep", "ret", "cbp", h, 2), 2);
  EXPECT_EQ(intValues(h, 0, 5), (std::vector<int32_t>{1, 2, 3, 1, 2}));
  EXPECT_KX_INT(kx.call("kxCBItemError", {h, 1}), 701);
  EXPECT_KX_ERROR(kx.call("kxCBItemVar", {h, 1}), 739);
}

// With no additional elements a full array records 765; the items keep
// their values and capture nothing more, also in later calls.
TEST_F(CallbackItems, FullArrayWithoutGrowthRecords765) {
  int h = kx.intOf("kxCBItemsAlloc", {2, 2, 0});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.first", 0, 0}), 1);
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 1, "cbp.second", 0, 0}), 1);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    threeCallbacks(h);
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, 0}), 765);
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, 1}), 765);
    EXPECT_EQ(intValues(h, 0, 2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(intValues(h, 1, 2), (std::vector<int32_t>{100, 200}));
    EXPECT_EQ(item(h, 0)->valueCount, 2);
  }
}

// The array grows by the additional elements; a literal handed out before
// follows the array when it moves.
TEST_F(CallbackItems, ValuesGrowInStepsAndTheLiteralFollows) {
  int h = kx.intOf("kxCBItemsAlloc", {1, 2, 3});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "cbp.first", 0, 0}), 1);
  set("ret", "{1, 1}");
  set("ep.n", "2");
  EXPECT_KX_INT(autoCall("kxtEnumPairs", "ep", "ret", "cbp", h, 100), 2);
  std::string lit = kx.textOf("kxCBItemVar", {h, 0});
  EXPECT_EQ(item(h, 0)->valueCapacity, 2);
  set("ep.n", "18");
  EXPECT_KX_INT(autoCall("kxtEnumPairs", "ep", "ret", "cbp", h, 100), 18);
  EXPECT_EQ(item(h, 0)->valueCount, 20);
  EXPECT_EQ(item(h, 0)->valueCapacity, 20) << "2 + 6 steps of 3";
  EXPECT_EQ(item(h, 0)->view, item(h, 0)->values);
  EXPECT_EQ(getInt(lit + "[1]"), 2);
  EXPECT_EQ(getInt(lit + "[2]"), 1);
  EXPECT_EQ(getInt(lit + "[19]"), 18);
}

// String items: texts through a pointer, a char array and a char, each
// cut to the item's maximum byte count (terminator included); an unreadable
// text keeps its address; a text that is not char records 716.
TEST_F(CallbackItems, StringItemsAreCutToTheirMaximum) {
  structure("ETXT", {{"FARPROC", "kxCallbackProc"}, {"int", "n"}});
  structure("CBT", {{"LPSTR", "text"}, {"int", "index"}});
  def("ETXT", "et");
  def("CBT", "cbt");
  def("char[40]", "t40", "abcdefghijklmnopqrstuvwxyz");
  def("LPSTR", "pbad", "16");
  set("et.n", "10");
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  struct Row {
    const char* expression;
    int maxBytes;
    std::vector<std::string> want;
  } rows[] = {
      {"cbt.text", 16, {"alpha", "beta", letters.substr(0, 15), ""}},
      {"cbt.text", 3, {"al", "be", "ab", ""}},
      {"cbt.text", 1, {"", "", "", ""}},
      {"t40", 16, {letters.substr(0, 15), letters.substr(0, 15), letters.substr(0, 15),
                   letters.substr(0, 15)}},
      {"t40", 100, {letters, letters, letters, letters}},
      {"t40[3]", 16, {"", "", "", ""}},
  };
  int h = kx.intOf("kxCBItemsAlloc", {8, 2, 2});
  for (int i = 0; i < 6; ++i)
    EXPECT_KX_INT(kx.call("kxCBItemDef", {h, i, rows[i].expression, 1, rows[i].maxBytes}), 1);
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 6, "pbad", 1, 8}), 1);
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 7, "cbt.index", 1, 8}), 1);
  EXPECT_KX_INT(autoCall("kxtEnumTexts", "et", "ret", "cbt", h, 4), 4);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(testing::Message() << rows[i].expression << " max " << rows[i].maxBytes);
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, i}), 0);
    EXPECT_EQ(texts(h, i, 4), rows[i].want);
    EXPECT_EQ(item(h, i)->valueSize, 4);
  }
  EXPECT_NE(intValues(h, 3, 2)[0], intValues(h, 3, 2)[1]) << "every capture is a copy of its own";
  EXPECT_KX_INT(kx.call("kxCBItemError", {h, 6}), 0) << "an unreadable text is no error";
  EXPECT_EQ(intValues(h, 6, 4), (std::vector<int32_t>{16, 16, 16, 16}));
  EXPECT_KX_INT(kx.call("kxCBItemError", {h, 7}), 716);
}

// A value whose size differs from the item's first value stops the item
// with 730; its earlier values stay.
TEST_F(CallbackItems, ValueOfAnotherSizeStopsTheItem) {
  int h = kx.intOf("kxCBItemsAlloc", {1, 4, 4});
  EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, "vv", 0, 0}), 1);
  EXPECT_KX_INT(kx.call("kxStatePush"), 1);
  def("int", "vv", "5");
  threeCallbacks(h);
  EXPECT_KX_INT(kx.call("kxStatePop"), 1);
  def("short", "vv", "7");
  threeCallbacks(h);
  EXPECT_KX_INT(kx.call("kxCBItemError", {h, 0}), 730);
  EXPECT_EQ(item(h, 0)->valueCount, 3);
}

// Storage the system cannot give: the values array records 746, the strings
// area 747; the item keeps what it had.
TEST_F(CallbackItems, StorageFailuresAreRecorded) {
  struct Row {
    const char* name;
    std::vector<Arg> alloc;
    const char* expression;
    int isString, maxBytes, code, values;
  } rows[] = {
      {"array of 2 GB", {1, 0x20000000, 0}, "cbp.first", 0, 0, 746, 0},
      {"array beyond 4 GB", {1, 0x40000001, 0}, "cbp.first", 0, 0, 746, 0},
      {"growth beyond 4 GB", {1, 1, 0x7FFFFFFF}, "cbp.first", 0, 0, 746, 1},
      {"strings area", {1, 64, 64, 1024, 0x7FFFFFFF}, "t40", 1, 100, 747, 37},
  };
  def("char[40]", "t40", "abcdefghijklmnopqrstuvwxyz");
  set("es.n", "40");
  set("ret", "{1, 1}");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int h = kx.intOf("kxCBItemsAlloc", row.alloc);
    EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, row.expression, row.isString, row.maxBytes}), 1);
    EXPECT_KX_INT(autoCall("kxtEnumSlots", "es", "ret", "cbp", h, 100), 40);
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, 0}), row.code);
    EXPECT_EQ(item(h, 0)->valueCount, row.values);
    EXPECT_KX_INT(kx.call("kxCBItemsFree", {h}), 1);
  }
}
