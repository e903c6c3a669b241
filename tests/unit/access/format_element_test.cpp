// The item texts of itemizing, called directly: every simple kind and size,
// the three-digit exponent, and the measuring length against the text.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include "access/format_element.h"
#include "types/ident_entry.h"

namespace {

// Checks the text made for one simple element from its raw bytes, kind and size. Each row goes
// through checkRow, which runs both formatElement and elementTextLength and demands the same
// length from them. The integer rows spell out their bytes, while doubleRow and floatRow copy them
// from a native value. Infinity and NaN have a test of their own without a fixed text, and the
// last two tests call the exponent routines directly.
struct Row {
  const char* name;
  uint16_t kind;
  uint32_t size;
  uint8_t bytes[8];
  const char* text;
};

// Formats the row's bytes in a sentinel-filled buffer and checks the text,
// the length, the terminator and the untouched bytes behind it.
void checkRow(const Row& r) {
  SCOPED_TRACE(r.name);
  char out[ELEMENT_TEXT_MAX + 8];
  std::memset(out, 'X', sizeof out);
  int n = formatElement(r.bytes, r.kind, r.size, out);
  EXPECT_EQ(std::string(out), r.text);
  EXPECT_EQ(n, static_cast<int>(std::strlen(r.text)));
  // The check starts at ELEMENT_TEXT_MAX and not behind the terminator: formatting may use all of
  // that room for working, but not one byte more.
  for (size_t i = ELEMENT_TEXT_MAX; i < sizeof out; ++i) EXPECT_EQ(out[i], 'X') << i;
  char scratch[ELEMENT_TEXT_MAX];
  // Measuring gets a buffer of its own with no spare bytes, and must return what formatting
  // returned, including 0 for a zero char.
  EXPECT_EQ(elementTextLength(r.bytes, r.kind, r.size, scratch), n);
}

TEST(FormatElement, Integers) {
  // Bytes are little-endian, and those past the size are noise that must not be read: "short -1"
  // taken as four bytes would be 0x3412FFFF, or 873660415. 999999999 and 1000000000 lie on either
  // side of the step from nine to ten digits.
  const Row rows[] = {
      {"int 0", KIND_SIGNED, 4, {0, 0, 0, 0}, "0"},
      {"int 1", KIND_SIGNED, 4, {1, 0, 0, 0}, "1"},
      {"int -2", KIND_SIGNED, 4, {0xFE, 0xFF, 0xFF, 0xFF}, "-2"},
      {"int max", KIND_SIGNED, 4, {0xFF, 0xFF, 0xFF, 0x7F}, "2147483647"},
      {"int min", KIND_SIGNED, 4, {0, 0, 0, 0x80}, "-2147483648"},
      {"int 1e9", KIND_SIGNED, 4, {0x00, 0xCA, 0x9A, 0x3B}, "1000000000"},
      {"int 999999999", KIND_SIGNED, 4, {0xFF, 0xC9, 0x9A, 0x3B}, "999999999"},
      {"short -1", KIND_SIGNED, 2, {0xFF, 0xFF, 0x12, 0x34}, "-1"},
      {"short min", KIND_SIGNED, 2, {0x00, 0x80, 0x12, 0x34}, "-32768"},
      {"int8 -128", KIND_SIGNED, 1, {0x80, 0xFF, 0xFF, 0xFF}, "-128"},
      {"int8 127", KIND_SIGNED, 1, {0x7F, 0xFF, 0xFF, 0xFF}, "127"},
      {"dword max", KIND_UNSIGNED, 4, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {"dword 2^31", KIND_UNSIGNED, 4, {0, 0, 0, 0x80}, "2147483648"},
      {"word max", KIND_UNSIGNED, 2, {0xFF, 0xFF, 0xFF, 0xFF}, "65535"},
      {"byte 200", KIND_UNSIGNED, 1, {200, 0xFF, 0xFF, 0xFF}, "200"},
      {"byte 9", KIND_UNSIGNED, 1, {9, 0xFF, 0xFF, 0xFF}, "9"},
      {"pointer high", KIND_POINTER, 4, {0x00, 0x00, 0x00, 0x80}, "2147483648"},
      {"pointer 0", KIND_POINTER, 4, {0, 0, 0, 0}, "0"},
      {"char a", KIND_CHAR, 1, {'a', 'b'}, "a"},
      {"char zero", KIND_CHAR, 1, {0, 'b'}, ""},
      {"char blank", KIND_CHAR, 1, {' ', 'b'}, " "},
  };
  for (const Row& r : rows) checkRow(r);
}

Row doubleRow(const char* name, double v, const char* text) {
  Row r{name, KIND_FLOAT, 8, {}, text};
  // Copying the bytes keeps the exact bit pattern, so the sign of -0.0 reaches the formatter.
  std::memcpy(r.bytes, &v, sizeof v);
  return r;
}

Row floatRow(const char* name, float v, const char* text) {
  Row r{name, KIND_FLOAT, 4, {}, text};
  // Only the first four bytes are filled; the other four stay zero from the empty initialiser.
  std::memcpy(r.bytes, &v, sizeof v);
  return r;
}

TEST(FormatElement, FloatingPointHasThreeExponentDigits) {
  // Nine significant digits are kept. 9.999999999e99 has ten, so it rounds up to 1.00000000 and
  // carries into the exponent, which becomes 100. The float nearest to 0.1 is about 0.10000000149,
  // hence the final 1 in its text.
  const Row rows[] = {
      doubleRow("1.5", 1.5, "1.50000000e+000"),
      doubleRow("-0.001", -0.001, "-1.00000000e-003"),
      doubleRow("0", 0.0, "0.00000000e+000"),
      doubleRow("-0", -0.0, "-0.00000000e+000"),
      doubleRow("1e100", 1e100, "1.00000000e+100"),
      doubleRow("rounds up", 9.999999999e99, "1.00000000e+100"),
      doubleRow("max", std::numeric_limits<double>::max(), "1.79769313e+308"),
      doubleRow("denormal", 4.9406564584124654e-324, "4.94065646e-324"),
      doubleRow("1e-10", -1.2345678949e-10, "-1.23456789e-010"),
      doubleRow("123456789", 123456789.0, "1.23456789e+008"),
      floatRow("float 0.1", 0.1f, "1.00000001e-001"),
      floatRow("float -2.5", -2.5f, "-2.50000000e+000"),
  };
  for (const Row& r : rows) checkRow(r);
}

TEST(FormatElement, NonFiniteLengthMatchesText) {
  // The spelling of these values depends on the runtime, so only the agreement of the lengths is
  // checked, and that the text isn't empty.
  const double values[] = {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double v : values) {
    uint8_t bytes[8];
    std::memcpy(bytes, &v, sizeof v);
    char out[ELEMENT_TEXT_MAX], scratch[ELEMENT_TEXT_MAX];
    int n = formatElement(bytes, KIND_FLOAT, 8, out);
    EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
    EXPECT_GT(n, 0);
    EXPECT_EQ(elementTextLength(bytes, KIND_FLOAT, 8, scratch), n);
  }
}

TEST(FormatElement, ExponentRewrittenFromAnyWidth) {
  // Whatever the runtime printed, the exponent comes out in three digits.
  char out[ELEMENT_TEXT_MAX];
  for (int e = -320; e <= 308; e += 7) {
    double v = 1.25 * std::pow(10.0, e);
    if (v == 0 || !std::isfinite(v)) continue;
    int n = formatScientific(v, out);
    // One digit, the point, eight digits, the e, a sign and three exponent digits make 15
    // characters, which puts the exponent's sign at index 11.
    ASSERT_EQ(n, 15) << out;
    EXPECT_EQ(out[11], e < 0 ? '-' : '+') << out;
  }
}

TEST(FormatElement, NormaliseExponent) {
  // Short exponents are padded (e+5 becomes e+005) and surplus leading zeros dropped (e+0100
  // becomes e+100). A text that doesn't end in a complete exponent stays as it is, such as 1.5e+
  // or 1.5e+1x.
  struct { const char* in; const char* out; } rows[] = {
      {"1.50000000e+00", "1.50000000e+000"}, {"-1.00000000e-03", "-1.00000000e-003"},
      {"1.50000000e+000", "1.50000000e+000"}, {"1.00000000e+0100", "1.00000000e+100"},
      {"1.79769313e+308", "1.79769313e+308"}, {"1.5e+5", "1.5e+005"},
      {"inf", "inf"}, {"-nan", "-nan"}, {"1.#INF0000e+000", "1.#INF0000e+000"},
      {"1.5e+", "1.5e+"}, {"1.5e+1x", "1.5e+1x"},
  };
  for (auto& r : rows) {
    char text[ELEMENT_TEXT_MAX];
    std::strcpy(text, r.in);
    // The text is rewritten in place and can grow, by two characters for 1.5e+5, so the buffer
    // needs room beyond the input.
    int n = normaliseExponent(text, static_cast<int>(std::strlen(text)));
    EXPECT_EQ(std::string(text), r.out) << r.in;
    EXPECT_EQ(n, static_cast<int>(std::strlen(r.out))) << r.in;
  }
}

}  // namespace
