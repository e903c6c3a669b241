// Failures that come after a tolerated bad pointer, provoked with the
// allocation hook while the library's own code runs in this program: the
// command fails and leaves nothing for kxLastError.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/commands.h"
#include "host/dispatch.h"
#include "host/errors.h"
#include "host/instance.h"
#include "host/memory.h"

namespace {

// An instance of this program's copy of the library, with a heap.
class DirectInstance {
 public:
  DirectInstance() {
    createInstance(&slot_);
    inst = static_cast<ExtenderInstance*>(slot_);
    EXPECT_EQ(run(kxHeapCreate, {}), 0);
  }
  ~DirectInstance() {
    kxFailAllocationAfter(-1);
    destroyInstance(&slot_);
  }
  DirectInstance(const DirectInstance&) = delete;
  DirectInstance& operator=(const DirectInstance&) = delete;

  // Runs a command; arguments that start with a digit are integers.
  int run(CommandHandler command, std::vector<std::string> args) {
    std::vector<HostValue> values;
    for (const std::string& a : args) {
      HostValue v{};
      if (!a.empty() && a[0] >= '0' && a[0] <= '9') {
        v.intValue = std::stoi(a);
        v.typeFlags = VALUE_INT;
      } else {
        v.stringValue = const_cast<char*>(a.c_str());
        v.typeFlags = VALUE_TEXT;
      }
      values.push_back(v);
    }
    result = HostValue{};
    int rc = command(CommandCall{inst, values.data(), static_cast<int>(values.size()), &result});
    clearCallTemp(inst);
    return rc;
  }

  ExtenderInstance* inst;
  HostValue result{};

 private:
  void* slot_ = nullptr;
};

TEST(FailureLeavesState, ItemListRefusedAfterABadItem) {
  static const char word[] = "word";
  DirectInstance d;
  ASSERT_EQ(d.run(kxDef, {"LPSTR[2]", "v"}), 0);
  ASSERT_EQ(d.run(kxSet, {"v[0]", std::to_string(reinterpret_cast<uint32_t>(word))}), 0);
  d.inst->ignoreBadPointers = 1;  // v[1] holds 0: a bad item, tolerated
  kxFailAllocationAfter(0);
  EXPECT_EQ(d.run(kxStrItemize, {"v", "2", ","}), ERR_HEAP_FULL);
  kxFailAllocationAfter(-1);
  EXPECT_EQ(d.inst->lastError, 0) << "the failing command left 713 behind";
  ASSERT_EQ(d.run(kxStrItemize, {"v", "2", ","}), 0);
  EXPECT_EQ(d.inst->lastError, ERR_BAD_POINTER);
}

TEST(FailureLeavesState, BadPointerTextRefused) {
  DirectInstance d;
  ASSERT_EQ(d.run(kxDef, {"LPINT", "p", "0"}), 0);
  ASSERT_EQ(d.run(kxDef, {"LPSTR", "s", "0"}), 0);
  d.inst->ignoreBadPointers = 1;
  struct Row {
    const char* name;
    CommandHandler command;
    std::vector<std::string> args;
  } rows[] = {
      {"kxGet", kxGet, {"*p"}},
      {"kxStrGet", kxStrGet, {"s"}},
      {"kxHexGet", kxHexGet, {"*p"}},
      {"kxItemize", kxItemize, {"p", "2"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    d.inst->lastError = 0;
    kxFailAllocationAfter(0);
    int rc = d.run(r.command, r.args);
    kxFailAllocationAfter(-1);
    if (rc) EXPECT_EQ(d.inst->lastError, 0) << "failed with " << rc << " yet left 713";
    else EXPECT_EQ(d.inst->lastError, ERR_BAD_POINTER);
  }
}

}  // namespace
