// Item texts of itemizing: integers through the numeric text formatters,
// floating-point values in "%.8e" form with a three-digit exponent.
#include "format_element.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "../base/numtext.h"
#include "../types/ident_entry.h"

namespace {

// The element's 1, 2 or 4 bytes sign-extended.
int32_t signedOf(const uint8_t* element, uint32_t size) {
  if (size == 1) return static_cast<int8_t>(element[0]);
  if (size == 2) {
    int16_t v;
    std::memcpy(&v, element, sizeof v);
    return v;
  }
  int32_t v;
  std::memcpy(&v, element, sizeof v);
  return v;
}

// The element's 1, 2 or 4 bytes zero-extended.
uint32_t unsignedOf(const uint8_t* element, uint32_t size) {
  if (size == 1) return element[0];
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, element, sizeof v);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, element, sizeof v);
  return v;
}

// A single-precision element widened, or a double.
double floatOf(const uint8_t* element, uint32_t size) {
  if (size == 4) {
    float f;
    std::memcpy(&f, element, sizeof f);
    return f;
  }
  double d;
  std::memcpy(&d, element, sizeof d);
  return d;
}

// Number of decimal digits of value.
int decimalDigits(uint32_t value) {
  int n = 1;
  for (uint32_t limit = 10; n < 10 && value >= limit; limit *= 10) ++n;
  return n;
}

}  // namespace

int normaliseExponent(char* text, int length) {
  // Some runtimes print two exponent digits, others three: rewrite the digits
  // behind "e+" or "e-" as exactly three (a double's exponent never needs more).
  char* e = std::strrchr(text, 'e');
  if (!e || (e[1] != '+' && e[1] != '-')) return length;
  char* digits = e + 2;
  int exponent = 0;
  int count = 0;
  for (const char* p = digits; *p; ++p, ++count) {
    if (*p < '0' || *p > '9' || count >= 6) return length;
    exponent = exponent * 10 + (*p - '0');
  }
  if (count == 0 || exponent > 999) return length;
  digits[0] = static_cast<char>('0' + exponent / 100);
  digits[1] = static_cast<char>('0' + exponent / 10 % 10);
  digits[2] = static_cast<char>('0' + exponent % 10);
  digits[3] = '\0';
  return static_cast<int>(digits + 3 - text);
}

int formatScientific(double value, char* out) {
  int n = std::snprintf(out, ELEMENT_TEXT_MAX, "%.8e", value);
  if (n < 0 || n >= ELEMENT_TEXT_MAX) n = static_cast<int>(std::strlen(out));
  return normaliseExponent(out, n);
}

int formatElement(const uint8_t* element, uint16_t kind, uint32_t size, char* out) {
  switch (kind) {
    case KIND_SIGNED: {
      int32_t v = signedOf(element, size);
      if (v >= 0) return formatUnsigned(static_cast<uint32_t>(v), out, 10);
      out[0] = '-';
      return 1 + formatUnsigned(0u - static_cast<uint32_t>(v), out + 1, 10);
    }
    case KIND_UNSIGNED:
      return formatUnsigned(unsignedOf(element, size), out, 10);
    case KIND_POINTER:
      return formatUnsigned(unsignedOf(element, 4), out, 10);
    case KIND_FLOAT:
      return formatScientific(floatOf(element, size), out);
    case KIND_CHAR:
      // A character is its own one-character text; a zero byte is empty.
      out[0] = static_cast<char>(element[0]);
      out[1] = '\0';
      return element[0] ? 1 : 0;
    default:
      out[0] = '\0';
      return 0;
  }
}

int elementTextLength(const uint8_t* element, uint16_t kind, uint32_t size, char* scratch) {
  switch (kind) {
    case KIND_SIGNED: {
      int32_t v = signedOf(element, size);
      if (v >= 0) return decimalDigits(static_cast<uint32_t>(v));
      return 1 + decimalDigits(0u - static_cast<uint32_t>(v));
    }
    case KIND_UNSIGNED:
      return decimalDigits(unsignedOf(element, size));
    case KIND_POINTER:
      return decimalDigits(unsignedOf(element, 4));
    case KIND_FLOAT: {
      // Finite values always take one digit, the point, eight digits and a
      // five-character exponent; only the others need the runtime's text.
      double v = floatOf(element, size);
      if (std::isfinite(v)) return std::signbit(v) ? 16 : 15;
      return formatScientific(v, scratch);
    }
    case KIND_CHAR:
      return element[0] ? 1 : 0;
    default:
      return 0;
  }
}
