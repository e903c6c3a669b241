// The host functions that turn a floating-point number into an integer:
// Int (toward zero), Round (halves away from zero), Floor and Ceil.
#include <cmath>
#include "builtins.h"
#include "interp.h"
#include "wide.h"

namespace {

// The integer that rounding the argument gives; integers stay as they are.
Value rounded(std::vector<Value>& args, const char* fn, double (*round)(double)) {
  const Value& v = args[0];
  if (v.flags & (VALUE_INT | VALUE_WIDE)) return v;
  int32_t n;
  if ((v.flags & VALUE_TEXT) && !(v.flags & VALUE_FLOAT) && readIntegerText(v.s, n)) return Value::integer(n);
  if (!(v.flags & VALUE_FLOAT)) throw ScriptError{std::string(fn) + " needs a number, not " + describe(v)};
  double r = round(v.f);
  // A double holds every 32-bit integer exactly, so the bounds compare
  // exactly; beyond them the result is a 64-bit integer.
  if (r >= -2147483648.0 && r <= 2147483647.0) return Value::integer(static_cast<int32_t>(r));
  Value w;
  if (!wideFromDouble(r, w))
    throw ScriptError{std::string(fn) + "(" + formatFloat(v.f) + ") lies outside the integers of 64 bits"};
  return w;
}

Value toInt(Interpreter&, const Expr&, std::vector<Value>& a) { return rounded(a, "Int", std::trunc); }
Value toRound(Interpreter&, const Expr&, std::vector<Value>& a) { return rounded(a, "Round", std::round); }
Value toFloor(Interpreter&, const Expr&, std::vector<Value>& a) { return rounded(a, "Floor", std::floor); }
Value toCeil(Interpreter&, const Expr&, std::vector<Value>& a) { return rounded(a, "Ceil", std::ceil); }

const Builtin kNumberBuiltins[] = {
    {"int", 1, 1, false, toInt},
    {"round", 1, 1, false, toRound},
    {"floor", 1, 1, false, toFloor},
    {"ceil", 1, 1, false, toCeil},
};

}  // namespace

const Builtin* numberBuiltins(size_t& count) {
  count = sizeof kNumberBuiltins / sizeof kNumberBuiltins[0];
  return kNumberBuiltins;
}
