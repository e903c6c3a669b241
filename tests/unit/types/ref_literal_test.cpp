// The reference literal's writer and reader against each other and against
// the tests' own writer, on a table of the test's own.
#include <gtest/gtest.h>
#include <cstring>
#include "literal_text.h"
#include "types/resolve.h"

namespace {

// Every literal reads back as written, whatever digits its numbers hold.
TEST(Reference, LiteralRoundTrip) {
  IdentEntry table[3] = {};
  TypesState inst{};
  inst.identTable = table;
  inst.identCapacity = inst.identCount = 3;
  table[0].handle = 0;
  table[1].handle = (62u << 16) | 1;  // digits 62 and 1
  table[2].handle = (0xFFFFu << 16) | 2;
  table[2].size = 8;
  table[2].kind = KIND_FLOAT;
  uint32_t addresses[] = {0, 62, 63, 64, 127, 128, 62 * 128 + 63, 0x7FFFFFFF, 0x80000000,
                          0xDEADBEEF, 0xFFFFFFFF};
  int32_t counts[] = {0, -1, 1, 62, 63, 64, 127, 0x7FFFFFFF, -0x7FFFFFFF - 1};
  for (auto& e : table) {
    for (uint32_t address : addresses) {
      for (int32_t count : counts) {
        // The count goes on a flagged copy, so the reader must still answer with the table's own
        // entry.
        IdentEntry shown = e;
        shown.flags = ENTRY_ANONYMOUS;
        setAnonCount(&shown, count);
        char text[64];
        // The writer adds no terminator. The fill makes a byte written at end visible, so the
        // terminator goes in after that check.
        std::memset(text, 'X', sizeof text);
        char* end = writeRefLiteral(address, &shown, text);
        SCOPED_TRACE(testing::Message() << address << " " << e.handle << " " << count);
        ASSERT_LE(end - text, REF_LITERAL_MAX);
        EXPECT_EQ(*end, 'X') << "nothing written behind the literal";
        for (char* c = text + 1; c < end; ++c) {
          // A minus is a sign right after #, unless > follows. strchr also finds the terminating
          // zero, so a zero byte among the digits fails too.
          bool sign = *c == '-' && c[-1] == '#' && c[1] != '>';
          EXPECT_EQ(std::strchr("#.->[]()*", *c) != nullptr, *c == '#' || sign)
              << "no syntax character among the digits";
        }
        *end = '\0';
        EXPECT_EQ(text, literalOf(address, e.handle, count)) << "the tests' own writer agrees";
        RefLiteral lit;
        ASSERT_EQ(parseRefLiteral(&inst, text, &lit), 0) << text;
        EXPECT_EQ(lit.address, address);
        EXPECT_EQ(lit.handle, e.handle);
        EXPECT_EQ(lit.count, count);
        EXPECT_EQ(lit.entry, &e);
        // The sign of the count picks the kind: -1 a pointer, 62 an array, and 0 keeps the entry's
        // own, such as KIND_FLOAT for table[2].
        EXPECT_EQ(lit.kind, count < 0 ? KIND_POINTER : count > 0 ? KIND_ARRAY : e.kind);
      }
    }
  }
  char text[32];
  *writeRefLiteral(64 * 128 + 63, &table[0], text) = '\0';
  // Digits are base 128: 8255 splits into 64 and 63, written as \xB0 and ~, and handle 0 is a
  // single 0.
  EXPECT_STREQ(text, "#\xB0~#0#") << "a table entry carries no count";
}

}  // namespace
