// A result block the system refuses, provoked with the allocation hook
// while the library's own code runs in this program: kxHexGet and both
// itemizing commands answer 708 and leave no block behind.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/commands.h"
#include "host/dispatch.h"
#include "base/errors.h"
#include "host/instance.h"
#include "base/memory.h"
#include "direct_instance.h"
#include "test_hooks.h"

namespace {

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
