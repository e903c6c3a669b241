// The numeric text routines, called directly.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "base/numtext.h"

namespace {

// Tests the conversions between numbers and text in both directions. The readers return 0 and
// store a value, or return 1 for a text they refuse; formatUnsigned returns the length it wrote.
// Tables pin down the accepted grammar, base 128 is checked by reading back what the formatters
// wrote, and decimal output and floating-point input are compared with the C runtime. Where
// rounding or the sign of zero matters, doubles are compared through bitsOf.
TEST(ReadInteger, Table) {
  // Magnitudes that need all 32 bits keep their bit pattern: 4294967295 reads as -1 and 2147483648
  // as INT32_MIN. A leading zero doesn't mean octal.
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
  // Blanks may lead but not trail, and a tab doesn't count as a blank.
  for (const char* bad : {"", "-", "+", "0x", " 42 ", "4 2", "42h", "0x1G", "\t1", "--1", " "}) {
    int32_t v;
    EXPECT_EQ(readInteger(bad, &v), 1) << "'" << bad << "'";
  }
}

TEST(ReadBase128, RoundTripsEveryFormattedValue) {
  char text[40];
  // The values sit around the places where a digit changes its form or a second one is needed: 127
  // is the last with one digit, 128 the first with two.
  for (uint32_t v : {0u, 1u, 63u, 64u, 127u, 128u, 200u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                     0x3F3F3F3Fu, 0x12345678u}) {
    formatUnsigned(v, text, 128);
    int32_t back;
    ASSERT_EQ(readBase128(text, &back), 0) << v;
    EXPECT_EQ(static_cast<uint32_t>(back), v);
    // The same bits go through the signed pair, so 0xFFFFFFFF travels as -1, and 0x80000000 has a
    // magnitude that int32_t can't hold.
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
  // Digit 64 has two accepted spellings, @ and the backquote.
  EXPECT_EQ(readBase128("@", &v), 0);
  EXPECT_EQ(v, 64);
  EXPECT_EQ(readBase128("`", &v), 0);
  EXPECT_EQ(v, 64);
  EXPECT_EQ(readBase128("-2", &v), 0);
  EXPECT_EQ(v, -2);
  EXPECT_EQ(readBase128("  ^~", &v), 0);
  EXPECT_EQ(v, 62 * 128 + 63);
  for (const char* bad : {"+1", "1 ", "", "-", "#", "1.2"}) EXPECT_EQ(readBase128(bad, &v), 1) << bad;
}

TEST(ReadDouble, Table) {
  struct { const char* text; double value; } good[] = {
      {"1.5", 1.5}, {"2d3", 2000}, {" 7", 7}, {"-1e-3", -0.001}, {".5", 0.5},
      {"5.", 5}, {"+2D+2", 200}, {"1E2", 100},
  };
  for (auto& r : good) {
    double v = -99;
    EXPECT_EQ(readDouble(r.text, &v), 0) << r.text;
    EXPECT_DOUBLE_EQ(v, r.value) << r.text;
  }
  // Hexadecimal, inf and nan are refused here although strtod takes them, so the reader can't
  // simply hand its text to the runtime.
  for (const char* bad : {"7 ", "", "abc", ".", "1e", "1x", "-", "0x10", "inf", "nan"}) {
    double v;
    EXPECT_EQ(readDouble(bad, &v), 1) << "'" << bad << "'";
  }
}

// The bits of a double, so that -0 and 0 differ and every rounding shows.
uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// Random number texts of every form agree bit for bit with the C runtime's
// correctly rounded conversion (given 'e' for a 'd' exponent).
TEST(ReadDouble, AgreesWithTheRuntimeOnRandomTexts) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated. It must not be
  // zero, because the shifts and xors below would then yield nothing but zeros.
  uint32_t s = 0x2545F491u;
  auto next = [&s](uint32_t n) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    return s % n;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text = next(4) == 0 ? " " : "";
    if (next(3) == 0) text += next(2) ? "-" : "+";
    int whole = static_cast<int>(next(30)), fraction = static_cast<int>(next(30));
    // A number needs at least one digit on either side of the point; a lone point is refused.
    if (whole + fraction == 0) whole = 1;
    // The first digit is forced to 0 about one time in three, to get leading zeros as well.
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + (k == 0 && next(3) == 0 ? 0 : next(10)));
    if (fraction || next(2)) text += '.';
    for (int k = 0; k < fraction; ++k) text += static_cast<char>('0' + next(10));
    std::string runtime = text;
    if (next(3)) {
      const char marks[] = "eEdD";
      char mark = marks[next(4)];
      // Exponents reach 699 in either direction, so overflow to infinity and underflow to zero
      // occur among the texts.
      std::string exponent = std::string(next(3) == 0 ? "-" : next(2) ? "+" : "") +
                             std::to_string(next(700));
      text += mark + exponent;
      // The runtime's copy gets an e whatever the mark, since strtod doesn't know d as an
      // exponent.
      runtime += "e" + exponent;
    }
    double v = -99;
    ASSERT_EQ(readDouble(text.c_str(), &v), 0) << text;
    ASSERT_EQ(bitsOf(v), bitsOf(std::strtod(runtime.c_str(), nullptr))) << text;
  }
}

// The cases where a digit far behind the first ones decides, texts out of a
// double's range, and texts far longer than any double needs.
TEST(ReadDouble, RoundsByEveryDigitAndReadsLongTexts) {
  const std::string zeros(2000, '0');
  // The long rows balance zeros against the exponent. The one with D-2002 has 2002 digits after
  // the leading 9007199254740993, so it is that number plus a tiny rest and rounds up. 4000 zeros
  // and a 1 behind the point, times 1e4400, make 1e399, which is infinity. Out of range is no
  // error: the reader still returns 0.
  struct { std::string text; double value; } rows[] = {
      // 2^53 + 1 lies halfway between two doubles: ties go to the even one,
      // and any non-zero digit after it, however far, rounds up.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740993." + zeros, 9007199254740992.0},
      {"9007199254740993." + zeros + "1", 9007199254740994.0},
      {"9007199254740993." + zeros + "1d0", 9007199254740994.0},
      {"90071992547409930" + zeros + "1D-" + std::to_string(2001 + 1), 9007199254740994.0},
      {"0.0000" + zeros + "5e2004", 0.5},
      {"1e400", HUGE_VAL},
      {"-1d400", -HUGE_VAL},
      {"1e99999999999999999999999", HUGE_VAL},
      {"0." + zeros + zeros + "1e4400", HUGE_VAL},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e-99999999999999999999999", 0.0},
      {"-0.000", -0.0},
      {"0e999999", 0.0},
      {"0.1", 0.1},
  };
  for (auto& r : rows) {
    // Some texts run to thousands of characters, so the trace shows the first 40 and the length.
    SCOPED_TRACE(r.text.substr(0, 40) + "... (" + std::to_string(r.text.size()) + ")");
    double v = -99;
    ASSERT_EQ(readDouble(r.text.c_str(), &v), 0);
    EXPECT_EQ(bitsOf(v), bitsOf(r.value)) << v;
  }
  // Millions of digits, which a conversion slower than linear would take
  // minutes or hours over.
  std::string third = "0." + std::string(5000000, '3');
  double v = 0;
  ASSERT_EQ(readDouble(third.c_str(), &v), 0);
  // Five million threes fall just short of a third, but by far less than half a unit in the last
  // place, so they round to the same double.
  EXPECT_EQ(bitsOf(v), bitsOf(1.0 / 3.0));
  // A bad character at the very end must still refuse the text, however many digits came before
  // it.
  third.back() = 'x';
  EXPECT_EQ(readDouble(third.c_str(), &v), 1);
}

TEST(Format, UnsignedAndSigned) {
  char out[40];
  EXPECT_EQ(formatUnsigned(752, out, 10), 3);
  EXPECT_STREQ(out, "752");
  EXPECT_EQ(formatUnsigned(4294967295u, out, 16), 8);
  EXPECT_STREQ(out, "FFFFFFFF");
  // 200 is 1 * 128 + 72, and digit 72 is written as the byte 0xB8.
  EXPECT_EQ(formatUnsigned(200, out, 128), 2);
  EXPECT_EQ(std::string(out), std::string("1\xB8"));
  EXPECT_EQ(formatUnsigned(0, out, 7), 1);
  EXPECT_STREQ(out, "0");
  EXPECT_EQ(formatUnsigned(4294967295u, out, 2), 32);
  EXPECT_EQ(std::string(out), std::string(32, '1'));
  // Bases 1 and 129 lie just outside the accepted range and give an empty text of length 0.
  EXPECT_EQ(formatUnsigned(5, out, 1), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(formatUnsigned(5, out, 129), 0);
  formatSigned(-5, out, 10);
  EXPECT_STREQ(out, "-5");
  // Signed output is a minus and the magnitude in any base, so -1 in base 2 is not a row of 32
  // ones.
  formatSigned(-1, out, 2);
  EXPECT_STREQ(out, "-1");
  formatSigned(INT32_MIN, out, 10);
  EXPECT_STREQ(out, "-2147483648");
  formatSigned(9, out, 129);
  EXPECT_STREQ(out, "");
  formatUnsigned(62 * 128 + 63, out, 128);
  EXPECT_STREQ(out, "^~");
}

// Decimal digits go two at a time; every digit count and each edge of a
// pair must come out as the runtime writes them.
TEST(Format, DecimalAgreesWithTheRuntime) {
  std::vector<uint32_t> values = {0, 4294967295u, 2147483648u};
  // After 1000000000 the product wraps to 1410065408, which is still above the limit and ends the
  // loop.
  for (uint32_t p = 1; p <= 1000000000u; p *= 10)
    for (uint32_t v : {p - 1, p, p + 1, p * 2 - 1, p + p / 10}) values.push_back(v);
  for (uint32_t v = 0; v < 20000; ++v) values.push_back(v);
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) values.push_back(x = x * 1664525u + 1013904223u);
  char out[40], want[40];
  for (uint32_t v : values) {
    std::snprintf(want, sizeof want, "%u", v);
    ASSERT_EQ(formatUnsigned(v, out, 10), static_cast<int>(std::strlen(want))) << v;
    ASSERT_STREQ(out, want) << v;
    // The same bits taken as signed turn the upper half of the values into negative numbers.
    int32_t s = static_cast<int32_t>(v);
    std::snprintf(want, sizeof want, "%d", s);
    formatSigned(s, out, 10);
    ASSERT_STREQ(out, want) << s;
  }
}

}  // namespace
