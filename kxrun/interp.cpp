// Evaluation of kxrun's expressions and statements, and the argument
// checks and conversions made before an extender function is called.
#include "interp.h"
#include <cctype>
#include <cmath>
#include "builtins.h"

const char* g_runningFunction = nullptr;

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

namespace {

// Builds the HostValue of one argument as the descriptor declares it, or
// throws ScriptError when the value cannot be given that way.
HostValue toHost(const Value& v, uint32_t code, int index, const std::string& fn, std::string& store) {
  HostValue hv{};
  if (v.empty())
    throw ScriptError{"argument " + std::to_string(index) + " of " + fn + " has no value"};
  if (code == ARG_INT) {
    int32_t n = v.i;
    if (!(v.flags & VALUE_INT) && !((v.flags & VALUE_TEXT) && readIntegerText(v.s, n)))
      throw ScriptError{"argument " + std::to_string(index) + " of " + fn + " must be an integer, not " +
                        describe(v)};
    hv.intValue = n;
    hv.typeFlags = VALUE_INT;
    return hv;
  }
  // A text argument gets the value's text; a number keeps its own flag too,
  // so the extender's value conversion still sees the number itself.
  hv.typeFlags = v.flags;
  hv.intValue = v.i;
  hv.floatValue = v.f;
  if (code == ARG_STR || (v.flags & VALUE_TEXT)) {
    store = textOf(v);
    hv.stringValue = const_cast<char*>(store.c_str());
    hv.typeFlags |= VALUE_TEXT;
  }
  return hv;
}

// Converts an operand of + - * / to a number: integers, floats, and texts
// that read as integers; throws for anything else.
Value numberOf(const Value& v, const std::string& op) {
  if (v.flags & VALUE_INT) return Value::integer(v.i);
  if (v.flags & VALUE_FLOAT) return Value::floating(v.f);
  int32_t n;
  if ((v.flags & VALUE_TEXT) && readIntegerText(v.s, n)) return Value::integer(n);
  throw ScriptError{"'" + op + "' needs numbers, not " + describe(v)};
}

// Applies an arithmetic operator to two numbers.
Value arithmetic(const std::string& op, const Value& a, const Value& b) {
  if ((a.flags & VALUE_FLOAT) || (b.flags & VALUE_FLOAT)) {
    double x = (a.flags & VALUE_INT) ? a.i : a.f;
    double y = (b.flags & VALUE_INT) ? b.i : b.f;
    if (op == "/" && y == 0) throw ScriptError{"division by zero"};
    return Value::floating(op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y);
  }
  // 32-bit arithmetic that wraps instead of overflowing.
  uint32_t x = static_cast<uint32_t>(a.i), y = static_cast<uint32_t>(b.i);
  if (op == "+") return Value::integer(static_cast<int32_t>(x + y));
  if (op == "-") return Value::integer(static_cast<int32_t>(x - y));
  if (op == "*") return Value::integer(static_cast<int32_t>(x * y));
  if (b.i == 0) throw ScriptError{"division by zero"};
  if (b.i == -1) return Value::integer(static_cast<int32_t>(0u - x));
  return Value::integer(a.i / b.i);
}

}  // namespace

int Interpreter::loadExtender(const std::string& path, std::string& error) {
  auto ext = std::make_unique<Extender>();
  if (!ext->load(path, error)) return -1;
  for (const auto& other : extenders_)
    if (other->module() == ext->module()) return static_cast<int>(other->functions().size());
  int count = static_cast<int>(ext->functions().size());
  extenders_.insert(extenders_.begin(), std::move(ext));
  return count;
}

Value Interpreter::run(const Statement& st) {
  line_ = st.line;
  Value v = eval(*st.expr);
  if (st.target.empty()) return v;
  if (v.empty()) throw ScriptError{"nothing to assign to '" + st.target + "': the expression gives no value"};
  vars_[lowered(st.target)] = std::move(v);
  return Value();
}

Value Interpreter::eval(const Expr& e) {
  switch (e.kind) {
    case Expr::Literal:
      return e.literal;
    case Expr::Variable: {
      auto it = vars_.find(lowered(e.name));
      if (it == vars_.end()) throw ScriptError{"variable '" + e.name + "' has no value"};
      return it->second;
    }
    case Expr::Call:
      return call(e);
    case Expr::Unary: {
      Value v = eval(*e.args[0]);
      if (v.empty()) throw ScriptError{"'" + e.name + "' needs a value"};
      Value n = numberOf(v, e.name);
      if (e.name == "+") return n;
      return (n.flags & VALUE_FLOAT) ? Value::floating(-n.f)
                                     : Value::integer(static_cast<int32_t>(0u - static_cast<uint32_t>(n.i)));
    }
    case Expr::Binary:
      return binary(e);
  }
  return Value();
}

Value Interpreter::binary(const Expr& e) {
  Value a = eval(*e.args[0]);
  Value b = eval(*e.args[1]);
  const std::string& op = e.name;
  if (a.empty() || b.empty()) throw ScriptError{"'" + op + "' needs a value on both sides"};
  if (op == ":") return Value::text(textOf(a) + textOf(b));
  if (op == "+" || op == "-" || op == "*" || op == "/") return arithmetic(op, numberOf(a, op), numberOf(b, op));
  int c = compareValues(a, b);
  bool r = op == "==" ? c == 0 : (op == "!=" || op == "<>") ? c != 0 : op == "<" ? c < 0 : op == ">" ? c > 0
         : op == "<=" ? c <= 0 : c >= 0;
  return Value::integer(r ? 1 : 0);
}

Value Interpreter::call(const Expr& e) {
  std::string name = lowered(e.name);
  const Builtin* b = findBuiltin(name);
  if (b) {
    int n = static_cast<int>(e.args.size());
    if (n < b->minArgs || n > b->maxArgs)
      throw ScriptError{e.name + " takes " + argCountText(b->minArgs, b->maxArgs) + ", not " + std::to_string(n)};
    std::vector<Value> args;
    if (!b->lazy)
      for (const auto& a : e.args) args.push_back(eval(*a));
    return b->fn(*this, e, args);
  }
  std::vector<Value> args;
  for (const auto& a : e.args) args.push_back(eval(*a));
  return callExtender(e, args);
}

Value Interpreter::callExtender(const Expr& e, std::vector<Value>& args) {
  std::string name = lowered(e.name);
  Extender* ext = nullptr;
  const ExtFunction* fn = nullptr;
  for (const auto& x : extenders_)
    if ((fn = x->find(name))) {
      ext = x.get();
      break;
    }
  if (!fn) {
    if (extenders_.empty()) throw ScriptError{"unknown function '" + e.name + "' (no extender is loaded)"};
    throw ScriptError{"unknown function '" + e.name + "'"};
  }
  int n = static_cast<int>(args.size());
  if (n < fn->required || n > fn->required + fn->optional)
    throw ScriptError{e.name + " takes " + argCountText(fn->required, fn->required + fn->optional) + ", not " +
                      std::to_string(n)};
  std::vector<HostValue> host(args.size());
  std::vector<std::string> texts(args.size());
  for (int i = 0; i < n; ++i) {
    uint32_t code = i < 8 ? (fn->argTypes >> (4 * i)) & 0xF : ARG_ANY;
    if (code != ARG_INT && code != ARG_STR) code = ARG_ANY;
    host[i] = toHost(args[i], code, i + 1, e.name, texts[i]);
  }
  g_runningFunction = e.name.c_str();
  CallOutcome out = ext->call(*fn, host);
  g_runningFunction = nullptr;
  if (out.completions != 1)
    throw ScriptError{e.name + ": the extender completed the call " + std::to_string(out.completions) +
                      " times instead of once"};
  if (out.status == -1000) throw ScriptError{e.name + ": out of memory copying the result"};
  if (out.status != 0) throw ExtenderFailure{e.name, out.result.s};
  return out.result;
}
