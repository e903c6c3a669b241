// Conversions between kxrun's script values and texts, and the comparison
// that the operators ==, <, ... and the host function Expect share.
#include "value.h"
#include "wide.h"
#include "collections.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Builds script values, converts them to and from text, and orders them. The flags decide which
// fields count, and an integer flagged as text too stands for an unsigned number of 2^31 or more.
// Its i field then holds the same 32 bits as a negative number, so code that needs the magnitude
// must go through the text or an unsigned cast.
Value Value::integer(int32_t v) {
  Value r;
  r.flags = VALUE_INT;
  r.i = v;
  return r;
}

Value Value::text(std::string v) {
  Value r;
  r.flags = VALUE_TEXT;
  r.s = std::move(v);
  return r;
}

Value Value::floating(double v) {
  Value r;
  r.flags = VALUE_FLOAT;
  r.f = v;
  return r;
}

Value Value::wide(uint64_t bits, bool isUnsigned) {
  Value r;
  r.flags = VALUE_WIDE | (isUnsigned ? VALUE_WIDE_UNSIGNED : 0);
  r.w = static_cast<int64_t>(bits);
  return r;
}

std::string formatFloat(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : v < 0 ? "-inf" : "inf";
  // The fewest significant digits that read back as v.
  char buf[40];
  for (int precision = 0; precision <= 16; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  // buf is [-]d[.ddd]e(+|-)XX: split it into sign, digits and exponent.
  std::string text = buf;
  size_t e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits;
  for (size_t i = text[0] == '-' ? 1 : 0; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  size_t n = digits.size();
  std::string out = text[0] == '-' ? "-" : "";
  if (exponent < kPositionalLow || exponent >= kPositionalHigh) {
    out += digits[0];
    if (n > 1) out.append(".").append(digits, 1, std::string::npos);
    char tail[8];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return out + tail;
  }
  if (exponent < 0) return out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  size_t whole = static_cast<size_t>(exponent) + 1;  // digits before the point
  if (whole >= n) return out.append(digits).append(whole - n, '0').append(".0");
  return out.append(digits, 0, whole).append(".").append(digits, whole, std::string::npos);
}

std::string textOf(const Value& v) {
  if (v.flags & VALUE_COLLECTION) return collectionText(v);
  if (v.flags & VALUE_TEXT) return v.s;
  if (v.flags & VALUE_INT) return std::to_string(v.i);
  if (v.flags & VALUE_FLOAT) return formatFloat(v.f);
  if (v.flags & VALUE_WIDE)
    return (v.flags & VALUE_WIDE_UNSIGNED) ? std::to_string(static_cast<uint64_t>(v.w)) : std::to_string(v.w);
  return "";
}

std::string describe(const Value& v) {
  if (v.flags & VALUE_COLLECTION) return describeCollection(v);
  if ((v.flags & VALUE_TEXT) && !(v.flags & (VALUE_INT | VALUE_FLOAT)))
    return "text '" + v.s + "'";
  if (v.flags & VALUE_INT) return "integer " + std::to_string(v.i);
  if (v.flags & VALUE_FLOAT) return "floating-point number " + formatFloat(v.f);
  if (v.flags & VALUE_WIDE) return "64-bit integer " + textOf(v);
  return "no value";
}

bool readIntegerDigits(const std::string& text, uint64_t& magnitude, bool& negative) {
  size_t pos = 0;
  negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  uint64_t base = 10;
  if (text.size() - pos > 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos == text.size()) return false;
  uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    uint64_t digit = c >= '0' && c <= '9'   ? static_cast<uint64_t>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<uint64_t>(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? static_cast<uint64_t>(c - 'A' + 10)
                                            : 99;
    if (digit >= base) return false;
    if (value > (UINT64_MAX - digit) / base) return false;  // beyond 64 bits
    value = value * base + digit;
  }
  magnitude = value;
  return true;
}

bool readIntegerText(const std::string& text, int32_t& out) {
  uint64_t value;
  bool negative;
  if (!readIntegerDigits(text, value, negative) || value > 0xFFFFFFFFull) return false;
  uint32_t bits = static_cast<uint32_t>(value);
  out = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

Value unsignedInteger(uint32_t bits) {
  Value r = Value::integer(static_cast<int32_t>(bits));
  // For 3000000000, i is -1294967296 and s is "3000000000"; the added text flag is what isUnsigned
  // looks for.
  if (bits >= 0x80000000u) {
    r.flags |= VALUE_TEXT;
    r.s = std::to_string(bits);
  }
  return r;
}

double numeric(const Value& v) {
  if (v.flags & VALUE_WIDE)
    return (v.flags & VALUE_WIDE_UNSIGNED) ? static_cast<double>(static_cast<uint64_t>(v.w)) : static_cast<double>(v.w);
  if (!(v.flags & VALUE_INT)) return v.f;
  return isUnsigned(v) ? static_cast<double>(static_cast<uint32_t>(v.i)) : static_cast<double>(v.i);
}

int compareValues(const Value& a, const Value& b) {
  if ((a.isWide() || b.isWide()) && !(a.flags & VALUE_FLOAT) && !(b.flags & VALUE_FLOAT) && a.isNumber() &&
      b.isNumber())
    return compareWide(a, b);
  if ((a.flags | b.flags) & VALUE_COLLECTION) return sameValues(a, b) ? 0 : 1;
  if (a.isNumber() && b.isNumber()) {
    if ((a.flags & VALUE_INT) && (b.flags & VALUE_INT)) {
      if (isUnsigned(a) || isUnsigned(b)) {
        uint32_t x = static_cast<uint32_t>(a.i), y = static_cast<uint32_t>(b.i);
        return x < y ? -1 : x > y;
      }
      return a.i < b.i ? -1 : a.i > b.i;
    }
    double x = numeric(a);
    double y = numeric(b);
    return x < y ? -1 : x > y ? 1 : x == y ? 0 : kUnordered;
  }
  // Byte by byte, a NUL like any other byte, as unsigned chars.
  int c = textOf(a).compare(textOf(b));
  return c < 0 ? -1 : c > 0;
}
