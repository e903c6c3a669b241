// The numeric text routines. They keep no state of their own: any thread may
// run them at any time.
#include "numtext.h"
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int DIGITS_KEPT = 800;           // significant digits kept; a sticky one may follow
constexpr int64_t EXPONENT_CAP = 1000000000;  // exponents are read up to about this

// 0..9, A..Z, a..z, '^', '~', then the bytes 0xB0..0xEF.
constexpr auto makeAlphabet() {
  struct Table { unsigned char d[128]; } t{};
  int i = 0;
  for (char c = '0'; c <= '9'; ++c) t.d[i++] = static_cast<unsigned char>(c);
  for (char c = 'A'; c <= 'Z'; ++c) t.d[i++] = static_cast<unsigned char>(c);
  for (char c = 'a'; c <= 'z'; ++c) t.d[i++] = static_cast<unsigned char>(c);
  t.d[i++] = '^';
  t.d[i++] = '~';
  for (int b = 0xB0; b <= 0xEF; ++b) t.d[i++] = static_cast<unsigned char>(b);
  return t;
}
constexpr auto kAlphabet = makeAlphabet();

// Digit value of each byte for the base-128 reader; -1 for no digit.
constexpr auto makeBase128Values() {
  struct Table { signed char v[256]; } t{};
  for (int i = 0; i < 256; ++i) t.v[i] = -1;
  for (int d = 0; d < 128; ++d) t.v[kAlphabet.d[d]] = static_cast<signed char>(d);
  t.v['@'] = 64;
  t.v['`'] = 64;
  return t;
}
constexpr auto kBase128Values = makeBase128Values();

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The digits of one number: 32 at most (base 2) and a terminator.
struct Digits {
  char text[33];  // the digits end at text[32], the terminator
};

// "00" to "99": decimal digits two at a time, since itemizing writes
// numbers by the hundred thousand and a division costs more than a load.
constexpr auto makeDigitPairs() {
  struct Table { char d[200]; } t{};
  for (int i = 0; i < 100; ++i) {
    t.d[2 * i] = static_cast<char>('0' + i / 10);
    t.d[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
constexpr auto kDigitPairs = makeDigitPairs();

// Writes the digits of value into the end of the caller's d; returns the first.
const char* digitsOf(uint32_t value, int base, Digits* d) {
  char* p = d->text + 32;
  *p = '\0';
  if (base == 10) {
    while (value >= 100) {
      uint32_t pair = value % 100;
      value /= 100;
      p -= 2;
      std::memcpy(p, kDigitPairs.d + 2 * pair, 2);
    }
    if (value >= 10) {
      p -= 2;
      std::memcpy(p, kDigitPairs.d + 2 * value, 2);
    } else {
      *--p = static_cast<char>('0' + value);
    }
    return p;
  }
  do {
    *--p = static_cast<char>(kAlphabet.d[value % static_cast<uint32_t>(base)]);
    value /= static_cast<uint32_t>(base);
  } while (value != 0);
  return p;
}

}  // namespace


// integer -> blanks? sign? ( "0x" hexdigit+ | digit+ )
int readInteger(const char* text, int32_t* out) {
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (*p == '\0') return 1;
  uint32_t value = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    if (*p == '\0') return 1;
    for (; *p; ++p) {
      int d = hexValue(*p);
      if (d < 0) return 1;
      value = value * 16u + static_cast<uint32_t>(d);
    }
  } else {
    for (; *p; ++p) {
      if (*p < '0' || *p > '9') return 1;
      value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
  }
  if (negative) value = 0u - value;
  *out = static_cast<int32_t>(value);
  return 0;
}

// base128 -> blanks? "-"? digit128+
int readBase128(const char* text, int32_t* out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (*p == '\0') return 1;
  uint32_t value = 0;
  for (; *p; ++p) {
    int d = kBase128Values.v[*p];
    if (d < 0) return 1;
    value = (value << 7) | static_cast<uint32_t>(d);
  }
  if (negative) value = 0u - value;
  *out = static_cast<int32_t>(value);
  return 0;
}

// double -> blanks? sign? digits ["." digits] [("e"|"E"|"d"|"D") sign? digits]
// The significant digits are kept up to what can decide the rounding (a
// halfway point between two doubles has at most 767 of them); any non-zero
// digit beyond stands as one sticky digit. The compact text "0.DDD...e<n>"
// then goes to a correctly rounded conversion, so a number reads in time
// linear in its text and comes out as the double nearest to all of it.
int readDouble(const char* text, double* out) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  char compact[DIGITS_KEPT + 32] = "0.";
  int kept = 0;            // significant digits in compact, after "0."
  bool dropped = false;    // a non-zero digit beyond those
  int64_t scale = 0;       // the power of ten of "0.DDD...": the digits before the point
  bool digits = false, point = false;
  for (;; ++p) {
    char c = *p;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    digits = true;
    if (kept == 0 && c == '0') {  // a leading zero
      if (point) --scale;
      continue;
    }
    if (!point) ++scale;
    if (kept < DIGITS_KEPT)
      compact[2 + kept++] = c;
    else if (c != '0')
      dropped = true;
  }
  if (!digits) return 1;
  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* q = p + 1;
    bool minus = false;
    if (*q == '+' || *q == '-') minus = (*q++ == '-');
    if (*q >= '0' && *q <= '9') {
      int64_t exponent = 0;
      for (p = q; *p >= '0' && *p <= '9'; ++p)
        if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (*p - '0');
      scale += minus ? -exponent : exponent;
    }
  }
  if (*p != '\0') return 1;
  if (kept == 0) {  // only zeros
    *out = negative ? -0.0 : 0.0;
    return 0;
  }
  if (dropped) compact[2 + kept++] = '1';
  // Past the cap every text is out of a double's range on the same side.
  if (scale > EXPONENT_CAP) scale = EXPONENT_CAP;
  if (scale < -EXPONENT_CAP) scale = -EXPONENT_CAP;
  char* e = compact + 2 + kept;
  *e++ = 'e';
  formatSigned(static_cast<int32_t>(scale), e, 10);
  double value = 0;
  std::from_chars_result read = std::from_chars(compact, e + std::strlen(e), value);
  // Out of range: beyond the largest double (from 10^309 on) or below half
  // the smallest (10^-323 and less); scale tells which.
  if (read.ec == std::errc::result_out_of_range) value = scale > 0 ? HUGE_VAL : 0.0;
  *out = negative ? -value : value;
  return 0;
}

void formatSigned(int32_t value, char* out, int base) {
  if (base < 2 || base > 128) {
    out[0] = '\0';
    return;
  }
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  Digits d;
  std::strcpy(out, digitsOf(magnitude, base, &d));
}

int formatUnsigned(uint32_t value, char* out, int base) {
  if (base < 2 || base > 128) {
    out[0] = '\0';
    return 0;
  }
  Digits d;
  const char* first = digitsOf(value, base, &d);
  int n = static_cast<int>(d.text + 32 - first);
  std::memcpy(out, first, static_cast<size_t>(n) + 1);
  return n;
}
