// Failures that come after a tolerated bad pointer, provoked with the
// allocation hook while the library's own code runs in this program: the
// command fails and leaves nothing for kxLastError.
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
