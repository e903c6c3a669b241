// The script values of kxrun: integers, texts, floating-point numbers and
// the combined integer-and-text values that extender results may carry.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include "base/abi.h"

// Flags of kxrun's own 64-bit integers, beside the HostValue bits; they
// never reach an extender.
constexpr uint32_t VALUE_WIDE = 0x100;           // w is valid: a 64-bit integer
constexpr uint32_t VALUE_WIDE_UNSIGNED = 0x200;  // with VALUE_WIDE: an unsigned one
// Flags of kxrun's lists and maps, beside the HostValue bits; they never
// reach an extender (collections.h).
constexpr uint32_t VALUE_LIST = 0x400;
constexpr uint32_t VALUE_MAP = 0x800;
constexpr uint32_t VALUE_COLLECTION = VALUE_LIST | VALUE_MAP;
struct Collection;

// One value of a script; flags use the HostValue bits (0 means no value).
struct Value {
  uint32_t flags = 0;   // VALUE_INT, VALUE_TEXT, VALUE_FLOAT, or a mix; or VALUE_WIDE
  int32_t i = 0;        // valid with VALUE_INT
  double f = 0;         // valid with VALUE_FLOAT
  int64_t w = 0;        // valid with VALUE_WIDE
  std::string s;        // valid with VALUE_TEXT
  std::shared_ptr<Collection> c;  // valid with VALUE_LIST or VALUE_MAP; shared until written

  static Value integer(int32_t v);
  static Value text(std::string v);
  static Value floating(double v);
  // A 64-bit integer of those bits, unsigned or signed.
  static Value wide(uint64_t bits, bool isUnsigned);
  bool empty() const { return flags == 0; }
  bool isNumber() const { return (flags & (VALUE_INT | VALUE_FLOAT | VALUE_WIDE)) != 0; }
  bool isWide() const { return (flags & VALUE_WIDE) != 0; }
};

// The decimal exponents (of the first significant digit) that a number
// prints positionally with: 0.0001 to 9999999999999999.0.
constexpr int kPositionalLow = -4;
constexpr int kPositionalHigh = 16;

// Returns the shortest text that reads back as the same double: positional
// for exponents from kPositionalLow to below kPositionalHigh, always with a
// point ("1000.0", "0.001"), else exponential ("1e+16", "2.5e-07").
std::string formatFloat(double v);

// Returns the value as a text: its text if it has one, else its number.
std::string textOf(const Value& v);

// Describes a value for messages, e.g. "integer 5" or "text 'ab'".
std::string describe(const Value& v);

// Reads a whole text as an integer literal: optional sign, then decimal
// digits or 0x and hexadecimal digits, at most 32 bits (wrapping above
// 2147483647). Returns false when the text is anything else.
bool readIntegerText(const std::string& text, int32_t& out);

// Reads a whole text as an integer literal's sign and digits (decimal, or
// 0x and hexadecimal) up to 2^64 - 1; false for anything else.
bool readIntegerDigits(const std::string& text, uint64_t& magnitude, bool& negative);

// True for an unsigned integer: the integer-and-text form that the extender
// gives for unsigned values of 2^31 or more (and Unsigned() makes).
inline bool isUnsigned(const Value& v) { return (v.flags & (VALUE_INT | VALUE_TEXT)) == (VALUE_INT | VALUE_TEXT); }

// The integer of those 32 bits as an unsigned value: the plain integer
// below 2^31, else the integer together with its unsigned decimal text.
Value unsignedInteger(uint32_t bits);

// The number of a number value as a double: a float itself, an integer
// with its sign kept, an unsigned one from 0 to 2^32 - 1.
double numeric(const Value& v);

// Compares two values the way the script's comparison operators do: as
// numbers when both are numbers (as unsigned 32-bit integers when both are
// integers and one is unsigned, as C compares a DWORD with an int), else as
// texts. Returns -1, 0 or 1, or kUnordered when a side is a NaN, which
// equals nothing, itself neither, and is neither less nor greater.
constexpr int kUnordered = 2;
int compareValues(const Value& a, const Value& b);
