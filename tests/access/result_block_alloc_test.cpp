// A result block the system refuses, provoked with the allocation hook
// while the library's own code runs in this program: kxHexGet and both
// itemizing commands answer 708 and leave no block behind.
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
    return command(CommandCall{inst, values.data(), static_cast<int>(values.size()), &result});
  }

  ExtenderInstance* inst;
  HostValue result{};

 private:
  void* slot_ = nullptr;
};

TEST(ResultBlock, RefusedAllocationAnswers708) {
  static const char word[] = "word";
  DirectInstance d;
  ASSERT_EQ(d.run(kxDef, {"int[3]", "a", "{1, 22, 333}"}), 0);
  ASSERT_EQ(d.run(kxDef, {"LPSTR[2]", "v"}), 0);
  ASSERT_EQ(d.run(kxSet, {"v[0]", std::to_string(reinterpret_cast<uint32_t>(word))}), 0);
  struct Row {
    const char* name;
    CommandHandler command;
    std::vector<std::string> args;
    const char* text;
  } rows[] = {
      {"kxHexGet", kxHexGet, {"a"}, "0000014D0000001600000001"},
      {"kxItemize", kxItemize, {"a", "3", ","}, "1,22,333"},
      {"kxStrItemize", kxStrItemize, {"v", "1", ","}, "word"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kxFailAllocationAfter(0);
    EXPECT_EQ(d.run(r.command, r.args), ERR_HEAP_FULL);
    kxFailAllocationAfter(-1);
    EXPECT_EQ(d.inst->callTemp, nullptr);
    ASSERT_EQ(d.run(r.command, r.args), 0);
    EXPECT_STREQ(d.result.stringValue, r.text);
    clearCallTemp(d.inst);
  }
}

}  // namespace
