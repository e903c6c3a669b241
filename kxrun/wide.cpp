// 64-bit integer arithmetic of kxrun and the host functions Int64, Get64
// and Set64, which exchange 8-byte extender objects in one step.
#include "wide.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "builtins.h"
#include "failure_hints.h"
#include "interp.h"

uint64_t wideBits(const Value& v) {
  if (v.flags & VALUE_WIDE) return static_cast<uint64_t>(v.w);
  if (isUnsigned(v)) return static_cast<uint32_t>(v.i);
  return static_cast<uint64_t>(static_cast<int64_t>(v.i));
}

Value wideBinary(Op op, const Value& x, const Value& y, const std::string& spelling) {
  bool uns = isWideUnsigned(x) || isWideUnsigned(y);
  uint64_t p = wideBits(x), q = wideBits(y);
  int64_t sp = static_cast<int64_t>(p), sq = static_cast<int64_t>(q);
  if ((op == Op::Div || op == Op::Mod) && q == 0) throw ScriptError{"division by zero"};
  if ((op == Op::Shl || op == Op::Shr) && q > 63)
    throw ScriptError{"the shift count " + textOf(y) + " of '" + spelling + "' is outside 0 to 63"};
  uint64_t r = 0;
  switch (op) {
    case Op::Add: r = p + q; break;
    case Op::Sub: r = p - q; break;
    case Op::Mul: r = p * q; break;
    case Op::Div:
      if (uns) r = p / q;
      else r = sq == -1 ? 0 - p : static_cast<uint64_t>(sp / sq);  // the lowest / -1 wraps
      break;
    case Op::Mod:
      if (uns) r = p % q;
      else r = sq == -1 ? 0 : static_cast<uint64_t>(sp % sq);
      break;
    case Op::BitAnd: r = p & q; break;
    case Op::BitOr: r = p | q; break;
    case Op::BitXor: r = p ^ q; break;
    case Op::Shl: r = p << q; break;
    case Op::Shr: r = uns ? p >> q : static_cast<uint64_t>(sp >> q); break;  // the sign fills
    default: throw ScriptError{"internal error: '" + spelling + "' on 64-bit integers"};
  }
  return Value::wide(r, uns);
}

Value widePrefix(Op op, const Value& x) {
  uint64_t p = wideBits(x);
  return Value::wide(op == Op::Neg ? 0 - p : op == Op::BitNot ? ~p : p, isWideUnsigned(x));
}

int compareWide(const Value& a, const Value& b) {
  uint64_t p = wideBits(a), q = wideBits(b);
  if (isWideUnsigned(a) || isWideUnsigned(b)) return p < q ? -1 : p > q;
  int64_t x = static_cast<int64_t>(p), y = static_cast<int64_t>(q);
  return x < y ? -1 : x > y;
}

bool wideTextUnsigned(uint64_t magnitude, bool negative) {
  // -2^63 is the lowest signed value, as Str writes it, not an unsigned one.
  return magnitude > static_cast<uint64_t>(INT64_MAX) && !(negative && magnitude == 1ull << 63);
}

bool readWideText(const std::string& text, Value& out) {
  uint64_t value;
  bool negative;
  if (!readIntegerDigits(text, value, negative)) return false;
  if (value <= 0xFFFFFFFFull) return false;
  out = Value::wide(negative ? 0 - value : value, wideTextUnsigned(value, negative));
  return true;
}

bool wideFromDouble(double rounded, Value& out) {
  // -2^63 and 2^63 are exact doubles, so the bounds compare exactly.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return false;
  out = Value::wide(static_cast<uint64_t>(static_cast<int64_t>(rounded)), false);
  return true;
}

bool wideAsInt32(const Value& v, int32_t& out) {
  if (!v.isWide() || (isWideUnsigned(v) ? static_cast<uint64_t>(v.w) > INT32_MAX : v.w < INT32_MIN || v.w > INT32_MAX))
    return false;
  out = static_cast<int32_t>(v.w);
  return true;
}

bool fitsArgument(const Value& v, int32_t& out) {
  if (!(v.flags & VALUE_WIDE)) {
    out = v.i;
    return true;
  }
  if (isWideUnsigned(v) ? static_cast<uint64_t>(v.w) > 0xFFFFFFFFull : v.w < INT32_MIN || v.w > 0xFFFFFFFFll)
    return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.w)));
  return true;
}

namespace {

// Int64(value): a 64-bit integer of an integer (by its sign), a text that
// reads as an integer, or a floating-point number cut toward zero.
Value toInt64(Interpreter&, const Expr&, std::vector<Value>& a) {
  const Value& v = a[0];
  if (v.flags & (VALUE_INT | VALUE_WIDE)) return Value::wide(wideBits(v), false);
  if (v.flags & VALUE_FLOAT) {
    Value r;
    if (!wideFromDouble(std::trunc(v.f), r))
      throw ScriptError{"Int64(" + formatFloat(v.f) + ") lies outside the integers of 64 bits"};
    return r;
  }
  Value r;
  int32_t n;
  if ((v.flags & VALUE_TEXT) && readIntegerText(v.s, n)) return Value::wide(wideBits(Value::integer(n)), false);
  if ((v.flags & VALUE_TEXT) && readWideText(v.s, r)) return Value::wide(static_cast<uint64_t>(r.w), false);
  throw ScriptError{"Int64 needs a number, not " + describe(v)};
}

// The reference argument of Get64 and Set64, a text.
std::string referenceArg(const Value& v, const char* fn) {
  if (!(v.flags & VALUE_TEXT) || (v.flags & (VALUE_INT | VALUE_FLOAT)))
    throw ScriptError{std::string(fn) + " needs a reference text, not " + describe(v)};
  return v.s;
}

// Get64(reference): the 8 bytes of the object as a signed 64-bit integer.
Value get64(Interpreter& in, const Expr&, std::vector<Value>& a) {
  std::string ref = referenceArg(a[0], "Get64");
  Value hex;
  try {
    hex = in.callExtenderFunction("kxhexget", {Value::text(ref)});
  } catch (const ExtenderFailure& f) {
    throw failureOf("Get64", a, f);
  }
  char* end = nullptr;
  uint64_t bits = hex.s.size() == 16 ? std::strtoull(hex.s.c_str(), &end, 16) : 0;
  if (hex.s.size() != 16 && hex.s.find_first_not_of("0123456789ABCDEF") == std::string::npos)
    throw ScriptError{"Get64 needs an object of 8 bytes; '" + ref + "' has " + std::to_string(hex.s.size() / 2)};
  if (hex.s.size() != 16 || *end)  // the bad-pointer text
    throw ScriptError{"Get64 cannot read '" + ref + "': " + hex.s};
  return Value::wide(bits, false);
}

// Set64(reference, value): stores the 64 bits of an integer in the 8 bytes of the object.
Value set64(Interpreter& in, const Expr&, std::vector<Value>& a) {
  std::string ref = referenceArg(a[0], "Set64");
  Value v = a[1];
  Value r;
  int32_t n;
  if ((v.flags & VALUE_TEXT) && !(v.flags & (VALUE_INT | VALUE_WIDE)) && readIntegerText(v.s, n)) v = Value::integer(n);
  else if ((v.flags & VALUE_TEXT) && !(v.flags & (VALUE_INT | VALUE_WIDE)) && readWideText(v.s, r)) v = r;
  if (!(v.flags & (VALUE_INT | VALUE_WIDE))) throw ScriptError{"Set64 needs an integer, not " + describe(v)};
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(wideBits(v)));
  try {
    Value size = in.callExtenderFunction("kxsizeof", {Value::text(ref)});
    if (size.i != 8)
      throw ScriptError{"Set64 needs an object of 8 bytes; '" + ref + "' has " + std::to_string(size.i)};
    in.callExtenderFunction("kxhexset", {Value::text(ref), Value::text(hex)});
  } catch (const ExtenderFailure& f) {
    throw failureOf("Set64", a, f);
  }
  return Value();
}

const Builtin kWideBuiltins[] = {
    {"int64", 1, 1, false, toInt64},
    {"get64", 1, 1, false, get64},
    {"set64", 2, 2, false, set64},
};

}  // namespace

const Builtin* wideBuiltins(size_t& count) {
  count = sizeof kWideBuiltins / sizeof kWideBuiltins[0];
  return kWideBuiltins;
}
