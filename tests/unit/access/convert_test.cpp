// Value conversion called directly: kinds no command can produce, texts
// that overlap their destination, and result blocks without memory.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "access/convert.h"
#include "access/store_value.h"
#include "base/base_state.h"
#include "base/errors.h"
#include "base/memory.h"
#include "test_hooks.h"

namespace {

// An entry of a kind the conversions do not know is refused.
TEST(Convert, UnknownKind) {
  AccessState inst{};
  IdentEntry odd{};
  odd.kind = 9;
  odd.size = 4;
  int32_t cell = 0x11223344;
  uint32_t at = reinterpret_cast<uint32_t>(&cell);
  HostValue value{}, result{};
  value.typeFlags = VALUE_INT;
  value.intValue = 1;
  EXPECT_EQ(storeValue(&inst, &odd, 4, at, &value, &result), 705);
  EXPECT_EQ(loadValue(&inst, &odd, 4, at, &result), 705);
  EXPECT_EQ(cell, 0x11223344);
}

// A text that lies inside its own destination is moved, not smeared.
TEST(Convert, OverlappingTextStore) {
  AccessState inst{};
  IdentEntry ch{}, text{};
  ch.kind = KIND_CHAR;
  ch.size = 1;
  text.kind = KIND_ARRAY;
  text.size = 8;
  text.target = &ch;
  char buffer[9] = "abcdefg";
  HostValue value{}, result{};
  value.typeFlags = VALUE_TEXT;
  value.stringValue = buffer + 1;
  ASSERT_EQ(storeValue(&inst, &text, 8, reinterpret_cast<uint32_t>(buffer), &value, &result), 0);
  EXPECT_STREQ(buffer, "bcdefg");
  EXPECT_EQ(result.stringValue, buffer);
  value.stringValue = buffer;
  buffer[6] = 'Z';
  ASSERT_EQ(storeValue(&inst, &text, 4, reinterpret_cast<uint32_t>(buffer + 2), &value, &result), 0);
  EXPECT_STREQ(buffer, "bcbcd");
  EXPECT_EQ(buffer[6], 'Z') << "nothing written past the count";
}

// Without memory for a result block, a short result text goes to textBuffer
// and a long unterminated text fails; nothing is written out of bounds.
TEST(Convert, ResultBlocksWithoutMemory) {
  AccessState inst{};
  IdentEntry ch{}, text{}, word{};
  ch.kind = KIND_CHAR;
  ch.size = 1;
  text.kind = KIND_ARRAY;
  text.target = &ch;
  word.kind = KIND_UNSIGNED;
  word.size = 4;
  std::string bytes(300, 'k');
  uint32_t at = reinterpret_cast<uint32_t>(bytes.data());
  HostValue result{};
  kxFailAllocationAfter(0);
  ASSERT_EQ(loadValue(&inst, &text, 256, at, &result), 0);
  EXPECT_EQ(result.stringValue, inst.textBuffer);
  EXPECT_EQ(std::string(result.stringValue), std::string(255, 'k'));
  kxFailAllocationAfter(0);
  EXPECT_EQ(loadValue(&inst, &text, 257, at, &result), ERR_HEAP_FULL);
  uint32_t big = 3000000000u;
  kxFailAllocationAfter(0);
  ASSERT_EQ(loadValue(&inst, &word, 4, reinterpret_cast<uint32_t>(&big), &result), 0);
  EXPECT_EQ(result.typeFlags, 3u);
  EXPECT_STREQ(result.stringValue, "3000000000");
  kxFailAllocationAfter(0);
  ASSERT_EQ(literalResult(&inst, 64, &word, &result), 0);
  EXPECT_STREQ(result.stringValue, "#\xB0#0#");
  kxFailAllocationAfter(-1);
  ASSERT_EQ(loadValue(&inst, &text, 257, at, &result), 0);
  EXPECT_EQ(result.stringValue, inst.callTemp);
  EXPECT_EQ(std::string(result.stringValue), std::string(256, 'k'));
  clearCallTemp(&inst);
}

}  // namespace
