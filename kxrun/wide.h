// kxrun's 64-bit integers, signed and unsigned. They arise only where a
// script asks for them (a literal beyond 32 bits, Int64, Get64, Num of a
// longer number, a rounding beyond 32 bits), so two 32-bit sides still
// compute in 32 bits as before. With a 64-bit side an operator computes in
// 64 bits, as C computes with a long long: an unsigned 64-bit side makes
// the operation and the result unsigned, a 32-bit side widens by its own
// sign (an unsigned 32-bit value with zeros).
#pragma once
#include <cstdint>
#include <string>
#include "ops.h"
#include "value.h"

// The 64 bits of an integer value: a 64-bit one as it is, a 32-bit one
// widened by its signedness.
uint64_t wideBits(const Value& v);

// True when the value is an unsigned 64-bit integer.
inline bool isWideUnsigned(const Value& v) { return (v.flags & VALUE_WIDE_UNSIGNED) != 0; }

// A binary arithmetic, bitwise or shift operator with integer sides, one
// of them 64-bit; throws ScriptError for a division by zero or a shift
// count outside 0 to 63 (spelling names the operator).
Value wideBinary(Op op, const Value& x, const Value& y, const std::string& spelling);

// '-', '~' in front of a 64-bit integer.
Value widePrefix(Op op, const Value& x);

// Compares two integer values, one of them 64-bit: <0, 0 or >0.
int compareWide(const Value& a, const Value& b);

// Reads a whole text as an integer beyond 32 bits: optional sign, decimal
// digits or 0x and hexadecimal digits, up to 2^64 - 1. A value above the
// signed 64-bit range is unsigned (wideTextUnsigned). False for other texts
// and for numbers that fit in 32 bits (those read as 32-bit integers).
bool readWideText(const std::string& text, Value& out);

// Whether a text's integer of that magnitude and sign is an unsigned
// 64-bit one: above 2^63 - 1, except -2^63 itself, so that Num(Str(x)) is x.
bool wideTextUnsigned(uint64_t magnitude, bool negative);

// The 64-bit integer nearest to a rounded double, or false outside them.
bool wideFromDouble(double rounded, Value& out);

// A 64-bit integer whose value lies from -2^31 to 2^31 - 1 as that 32-bit
// integer, for the integer arguments of host functions and for bounds;
// false for any other value.
bool wideAsInt32(const Value& v, int32_t& out);

// A 32-bit integer for a count, a position or a bound: an integer, a text
// that reads as one, or a 64-bit integer that wideAsInt32 takes.
inline bool int32Of(const Value& v, int32_t& out) {
  if (v.flags & VALUE_INT) {
    out = v.i;
    return true;
  }
  return ((v.flags & VALUE_TEXT) && readIntegerText(v.s, out)) || wideAsInt32(v, out);
}

// An integer value (32- or 64-bit) as a 32-bit argument: false when a
// 64-bit one lies outside -2^31 to 2^32 - 1.
bool fitsArgument(const Value& v, int32_t& out);
