// The numeric text routines, called directly.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include "base/numtext.h"

namespace {

// Checks the readers and formatters of numeric text against tables of good and bad input and
// against each other. The readers return 0 on success and 1 on refusal, and deliver the value
// through a pointer. The formatters write into the caller's buffer, and base 128 output is fed
// back to readBase128 to prove that both sides agree on the digits.
TEST(ReadInteger, Table) {
  struct { const char* text; int32_t value; } good[] = {
      {"  42", 42}, {"+42", 42}, {"-0x1F", -31}, {"0XfF", 255}, {"4294967295", -1},
      {"-0", 0}, {"0x0", 0}, {"0x80000000", INT32_MIN}, {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MIN}, {"007", 7},
  };
  for (auto& r : good) {
    int32_t v = 12345;
    EXPECT_EQ(readInteger(r.text, &v), 0) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
  for (const char* bad : {"", "-", "+", "0x", " 42 ", "4 2", "42h", "0x1G", "\t1", "--1", " "}) {
    int32_t v;
    EXPECT_EQ(readInteger(bad, &v), 1) << "'" << bad << "'";
  }
}

TEST(ReadBase128, RoundTripsEveryFormattedValue) {
  // The longest text, 32 binary digits with a sign and the terminator, needs 34 bytes.
  char text[40];
  for (uint32_t v : {0u, 1u, 63u, 64u, 127u, 128u, 200u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                     0x3F3F3F3Fu, 0x12345678u}) {
    formatUnsigned(v, text, 128);
    int32_t back;
    ASSERT_EQ(readBase128(text, &back), 0) << v;
    EXPECT_EQ(static_cast<uint32_t>(back), v);
    // The same bits again as a signed value: 0x80000000 becomes a minus sign and the magnitude
    // 2147483648, which must not overflow on the way back.
    formatSigned(static_cast<int32_t>(v), text, 128);
    ASSERT_EQ(readBase128(text, &back), 0) << v;
    EXPECT_EQ(back, static_cast<int32_t>(v));
  }
  for (uint32_t v = 0; v < 0xFFFFFF00u; v += 0x00FEDCBAu) {  // a sweep of digits
    formatUnsigned(v, text, 128);
    int32_t back;
    ASSERT_EQ(readBase128(text, &back), 0);
    ASSERT_EQ(static_cast<uint32_t>(back), v);
  }
  int32_t v;
  EXPECT_EQ(readBase128("@", &v), 0);
  EXPECT_EQ(v, 64);
  // Two characters stand for the digit 64, '@' and this one.
  EXPECT_EQ(readBase128("`", &v), 0);
  EXPECT_EQ(v, 64);
  EXPECT_EQ(readBase128("-2", &v), 0);
  EXPECT_EQ(v, -2);
  EXPECT_EQ(readBase128("  ^~", &v), 0);
  // '^' is digit 62 and '~' is digit 63, so the value is 7999; leading blanks are skipped.
  EXPECT_EQ(v, 62 * 128 + 63);
  for (const char* bad : {"+1", "1 ", "", "-", "#", "1.2"}) EXPECT_EQ(readBase128(bad, &v), 1) << bad;
}

TEST(ReadDouble, Table) {
  // 'd' marks an exponent just as 'e' does, so "2d3" is 2 * 1000. Digits may be absent on one side
  // of the point, but "." alone is refused below.
  struct { const char* text; double value; } good[] = {
      {"1.5", 1.5}, {"2d3", 2000}, {" 7", 7}, {"-1e-3", -0.001}, {".5", 0.5},
      {"5.", 5}, {"+2D+2", 200}, {"1E2", 100},
  };
  for (auto& r : good) {
    double v = -99;
    EXPECT_EQ(readDouble(r.text, &v), 0) << r.text;
    EXPECT_DOUBLE_EQ(v, r.value) << r.text;
  }
  // Hexadecimal, "inf" and "nan" are refused here although the C library's strtod accepts them.
  for (const char* bad : {"7 ", "", "abc", ".", "1e", "1x", "-", "0x10", "inf", "nan"}) {
    double v;
    EXPECT_EQ(readDouble(bad, &v), 1) << "'" << bad << "'";
  }
}

TEST(Format, UnsignedAndSigned) {
  char out[40];
  EXPECT_EQ(formatUnsigned(752, out, 10), 3);
  EXPECT_STREQ(out, "752");
  EXPECT_EQ(formatUnsigned(4294967295u, out, 16), 8);
  EXPECT_STREQ(out, "FFFFFFFF");
  EXPECT_EQ(formatUnsigned(200, out, 128), 2);
  // 200 is 1 * 128 + 72, and the byte 0xB8 is digit 72.
  EXPECT_EQ(std::string(out), std::string("1\xB8"));
  EXPECT_EQ(formatUnsigned(0, out, 7), 1);
  EXPECT_STREQ(out, "0");
  EXPECT_EQ(formatUnsigned(4294967295u, out, 2), 32);
  EXPECT_EQ(std::string(out), std::string(32, '1'));
  // A base outside 2 to 128 returns length 0 and still leaves a terminated, empty string.
  EXPECT_EQ(formatUnsigned(5, out, 1), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(formatUnsigned(5, out, 129), 0);
  formatSigned(-5, out, 10);
  EXPECT_STREQ(out, "-5");
  // Signed output is a minus sign and the magnitude in any base, not the two's complement bits.
  formatSigned(-1, out, 2);
  EXPECT_STREQ(out, "-1");
  formatSigned(INT32_MIN, out, 10);
  EXPECT_STREQ(out, "-2147483648");
  formatSigned(9, out, 129);
  EXPECT_STREQ(out, "");
  formatUnsigned(62 * 128 + 63, out, 128);
  EXPECT_STREQ(out, "^~");
}

}  // namespace
