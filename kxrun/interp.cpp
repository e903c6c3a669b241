// Evaluation of kxrun's programs: statements and their flow, expressions
// (one walk, evaluate(), whose integer shortcut builds no Value), the calls of
// script, host and extender functions and the argument checks made before
// an extender function is called.
#include "interp.h"
#include <cmath>
#include <cstdio>
#include "builtins.h"
#include "wide.h"
#include "collections.h"
#include "failure_hints.h"
#include "use.h"

const char* g_runningFunction = nullptr;

namespace {

// Stack left below the deepest call for the calls it makes (extender calls
// and the procedures they call included).
constexpr size_t kStackMargin = 512 * 1024;

// A 64-bit integer argument: an integer one when it fits in 32 bits, else
// only its decimal text (the extender's values are 32-bit).
HostValue wideToHost(const Value& v, uint32_t code, int index, const std::string& fn, std::string& store) {
  HostValue hv{};
  int32_t n;
  bool fits = fitsArgument(v, n);
  if (code == ARG_INT && !fits)
    throw ScriptError{"argument " + std::to_string(index) + " of " + fn + " must fit in 32 bits, not " + describe(v) +
                      " (Set64 stores 8 bytes)"};
  if (fits) {
    hv.intValue = n;
    hv.typeFlags = VALUE_INT;
  }
  if (code != ARG_INT) {
    store = textOf(v);
    hv.stringValue = const_cast<char*>(store.c_str());
    hv.typeFlags |= VALUE_TEXT;
  }
  return hv;
}

// Builds the HostValue of one argument as the descriptor declares it, or
// throws ScriptError when the value cannot be given that way.
HostValue toHost(const Value& v, uint32_t code, int index, const std::string& fn, std::string& store) {
  HostValue hv{};
  if (v.empty())
    throw ScriptError{"argument " + std::to_string(index) + " of " + fn + " has no value"};
  if (v.flags & VALUE_COLLECTION)
    throw ScriptError{"argument " + std::to_string(index) + " of " + fn + " must be a number or a text, not " + describe(v)};
  if (v.isWide()) return wideToHost(v, code, index, fn, store);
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

// Converts an operand of an arithmetic or bitwise operator to a number:
// integers (unsigned ones stay so), floats, and texts that read as
// integers; throws for anything else.
Value numberOf(const Value& v, const std::string& op) {
  if (v.flags & VALUE_INT) return isUnsigned(v) ? v : Value::integer(v.i);
  if (v.flags & VALUE_FLOAT) return Value::floating(v.f);
  if (v.flags & VALUE_WIDE) return v;
  int32_t n;
  if ((v.flags & VALUE_TEXT) && readIntegerText(v.s, n)) return Value::integer(n);
  throw ScriptError{"'" + op + "' needs numbers, not " + describe(v)};
}

// The integer operators on plain 32-bit integers; false when the result
// needs the full path (a division by zero, a shift count out of range, or
// an operator that is not an integer one).
bool integerOp(Op op, int32_t a, int32_t b, int32_t& out) {
  uint32_t x = static_cast<uint32_t>(a), y = static_cast<uint32_t>(b);
  switch (op) {
    case Op::Add: out = static_cast<int32_t>(x + y); return true;
    case Op::Sub: out = static_cast<int32_t>(x - y); return true;
    case Op::Mul: out = static_cast<int32_t>(x * y); return true;
    case Op::Div:
    case Op::Mod:
      if (b == 0) return false;
      if (b == -1) out = op == Op::Div ? static_cast<int32_t>(0u - x) : 0;
      else out = op == Op::Div ? a / b : a % b;
      return true;
    case Op::BitAnd: out = static_cast<int32_t>(x & y); return true;
    case Op::BitOr: out = static_cast<int32_t>(x | y); return true;
    case Op::BitXor: out = static_cast<int32_t>(x ^ y); return true;
    case Op::Shl:
      if (y > 31) return false;
      out = static_cast<int32_t>(x << y);
      return true;
    case Op::Shr:
      if (y > 31) return false;
      out = a >> y;  // arithmetic: the sign bit fills
      return true;
    case Op::Eq: out = a == b; return true;
    case Op::Ne: out = a != b; return true;
    case Op::Lt: out = a < b; return true;
    case Op::Gt: out = a > b; return true;
    case Op::Le: out = a <= b; return true;
    case Op::Ge: out = a >= b; return true;
    default: return false;
  }
}

// Whether a value counts as true: a number that is not 0 (texts that read as
// integers count as those). Errors name the operator op (and, or, not) or,
// without one, the condition.
bool truthOf(const Value& v, const Expr* op) {
  if (v.flags & VALUE_INT) return v.i != 0;
  if (v.flags & VALUE_FLOAT) return v.f != 0;
  if (v.flags & VALUE_WIDE) return v.w != 0;
  int32_t n;
  if ((v.flags & VALUE_TEXT) && readIntegerText(v.s, n)) return n != 0;
  std::string what = op ? "'" + op->name + "'" : std::string("the condition");
  if (v.empty()) throw ScriptError{what + " has no value"};
  throw ScriptError{what + " needs a number, not " + describe(v)};
}

// An integer value of a for line (its start, end or step).
int32_t loopInteger(const Value& v, const char* part) {
  int32_t n;
  if (int32Of(v, n)) return n;
  throw ScriptError{std::string("the ") + part + " of a for loop must be an integer, not " + describe(v)};
}

// The lowest address the running thread's stack may grow to and keep the
// margin, or null when it cannot be known.
char* stackFloor() {
  typedef void(WINAPI * LimitsFn)(PULONG_PTR, PULONG_PTR);
  auto fn = reinterpret_cast<LimitsFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentThreadStackLimits")));
  if (!fn) return nullptr;
  ULONG_PTR low = 0, high = 0;
  fn(&low, &high);
  return low ? reinterpret_cast<char*>(low) + kStackMargin : nullptr;
}

}  // namespace

Interpreter::Interpreter() : stackFloor_(stackFloor()) {
  symbols_.isConstant = [this](const std::string& name, bool open) { return used().isConstant(name, open); };
  symbols_.isOtherFunction = [this](const std::string& key) { return isOtherFunction(key); };
}

UseState& Interpreter::used() {
  if (!used_) used_ = std::make_unique<UseState>(*this);
  return *used_;
}

const ExtFunction* Interpreter::extenderFunction(const char* lowerName, Extender*& ext) {
  for (const KeptFunction& k : kept_)
    if (k.name == lowerName) {
      ext = k.ext;
      return k.fn;
    }
  std::string name = lowerName;
  for (const auto& x : extenders_)
    if (const ExtFunction* fn = x->find(name)) {
      kept_.push_back({lowerName, x.get(), fn});
      ext = x.get();
      return fn;
    }
  return nullptr;
}

Interpreter::~Interpreter() = default;

int Interpreter::loadExtender(const std::string& path, std::string& error) {
  auto ext = std::make_unique<Extender>();
  if (!ext->load(path, error)) return -1;
  for (const auto& other : extenders_)
    if (other->module() == ext->module()) return static_cast<int>(other->functions().size());
  int count = static_cast<int>(ext->functions().size());
  // A new variable reads as zero, also where a popped state leaves bytes.
  if (const ExtFunction* control = ext->find("kxcontrol")) {
    std::vector<Value> on{Value::integer(SETTING_CLEAR_NEW_VARIABLES), Value::integer(1)};
    invokeExtender(control->name, *ext, *control, on);
  }
  extenders_.insert(extenders_.begin(), std::move(ext));
  kept_.clear();
  ++generation_;
  return count;
}

const Program* Interpreter::compile(const std::string& file, std::vector<Stmt>& lines,
                                    std::vector<Diagnostic>& diagnostics, const std::string& path) {
  size_t known = symbols_.functions.size();
  std::unique_ptr<Program> p = checkProgram(file, path, lines, symbols_, diagnostics);
  if (!p) return nullptr;
  if (symbols_.functions.size() - known < p->functions.size()) ++redefinitions_;
  ++generation_;
  programs_.push_back(std::move(p));
  return programs_.back().get();
}

const Program* Interpreter::kept(const std::string& file, const std::string& path,
                                 const std::vector<std::string>& texts) const {
  auto it = files_.find(path);
  if (it == files_.end() || it->second.redefinitions != redefinitions_ || it->second.program->file != file ||
      it->second.texts != texts)
    return nullptr;
  return it->second.program;
}

void Interpreter::keep(const std::string& path, std::vector<std::string> texts, const Program* program) {
  files_[path] = {std::move(texts), program, redefinitions_};
}

const std::string& Interpreter::file() const {
  static const std::string none;
  return program_ ? program_->file : none;
}

const std::string& Interpreter::path() const {
  static const std::string none;
  return program_ ? program_->path : none;
}

// Keeps the frame and the depth of a call or a program run, and gives them
// back however it ends; the place of the running statement comes back only
// when it ends normally, so that an error names the line where it arose.
namespace {

// The slots of one call, taken from the spare ones of earlier calls and
// given back empty, so that a call allocates nothing once the deepest
// nesting has been reached.
struct SlotFrame {
  std::vector<std::vector<Value>>& spare;
  std::vector<Value> slots;
  SlotFrame(std::vector<std::vector<Value>>& s, size_t n) : spare(s) {
    if (!spare.empty()) {
      slots = std::move(spare.back());
      spare.pop_back();
    }
    slots.resize(n);
  }
  ~SlotFrame() {
    for (Value& v : slots) {  // what the locals held goes now
      v.flags = 0;
      v.s.clear();
      if (v.c) v.c.reset();
    }
    spare.push_back(std::move(slots));
  }
};

struct FrameGuard {
  Value*& frame;
  int& depth;
  int step;
  Value* saved;
  FrameGuard(Value*& f, int& d, Value* next, int levels) : frame(f), depth(d), step(levels), saved(f) {
    frame = next;
    depth += step;
  }
  ~FrameGuard() {
    frame = saved;
    depth -= step;
  }
};
}  // namespace

void Interpreter::enterCall(const std::string& name, size_t room) {
  if (depth_ >= kMaxCallDepth)
    throw ScriptError{"calls nested more than " + std::to_string(kMaxCallDepth) + " deep (calling " + name + ")",
                      CallChain::unlisted()};
  if (stackShort(room)) stackUsedUp();
}

// One message wherever the watch stops: the line says where, and which
// walk reached the floor first depends only on the stack's layout.
void Interpreter::stackUsedUp() const {
  throw ScriptError{"the stack is nearly used up: calls or expressions nested too deeply", CallChain::unlisted()};
}

void Interpreter::run(const Program& program, bool echo) {
  enterCall(program.file);
  Location at = location();
  const Program* savedEcho = echo_;
  {
    // The script that kxrun runs is no level; one that it runs is.
    FrameGuard guard(frame_, depth_, nullptr, program_ ? 1 : 0);
    program_ = &program;
    line_ = 0;
    echo_ = echo ? &program : nullptr;
    try {
      exec(program.top);
    } catch (...) {
      echo_ = savedEcho;
      throw;
    }
  }
  echo_ = savedEcho;
  restore(at);
}

Interpreter::Flow Interpreter::exec(const Block& block) {
  for (const Stmt& st : block) {
    Flow f = exec(st);
    if (f != Flow::Next) return f;
  }
  return Flow::Next;
}

Interpreter::Flow Interpreter::exec(const Stmt& st) {
  line_ = st.line;
  switch (st.kind) {
    case Stmt::Eval: {
      Value v = eval(*st.expr);
      if (echo_ == program_ && echo_ && !frame_ && !v.empty()) {
        std::string text = echoText(v) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
      }
      return Flow::Next;
    }
    case Stmt::Assign:
      assign(st.target, *st.expr);
      return Flow::Next;
    case Stmt::If:
      if (truth(*st.expr, nullptr)) return exec(st.body);
      for (const Stmt& b : st.branches) {  // elseif and else
        line_ = b.line;
        if (!b.expr || truth(*b.expr, nullptr)) return exec(b.body);
      }
      return Flow::Next;
    case Stmt::While:
      for (;;) {
        line_ = st.line;
        if (!truth(*st.expr, nullptr)) return Flow::Next;
        Flow f = exec(st.body);
        if (f == Flow::Break) return Flow::Next;
        if (f == Flow::Return) return f;
      }
    case Stmt::For:
      return execFor(st);
    case Stmt::Break:
      return Flow::Break;
    case Stmt::Continue:
      return Flow::Continue;
    case Stmt::Return:
      if (st.expr) evalInto(*st.expr, returned_);
      else returned_.flags = 0;
      return Flow::Return;
    default:  // the block keywords that the checker leaves out of blocks
      return Flow::Next;
  }
}

// for v = start to end [step s]: the three are evaluated once; v takes each
// value in turn, and after the last round the first value past the end.
Interpreter::Flow Interpreter::execFor(const Stmt& st) {
  assignable(st.target);
  if (!st.limit) return execForEach(st);
  int32_t start = loopInteger(eval(*st.expr), "start");
  int32_t limit = loopInteger(eval(*st.limit), "end");
  int32_t step = st.step ? loopInteger(eval(*st.step), "step") : 1;
  if (step == 0) throw ScriptError{"the step of a for loop must not be 0"};
  int64_t i = start;
  for (; step > 0 ? i <= limit : i >= limit; i += step) {
    Value& v = variable(st.target);
    if (v.flags == VALUE_INT) v.i = static_cast<int32_t>(i);
    else v = Value::integer(static_cast<int32_t>(i));
    Flow f = exec(st.body);
    line_ = st.line;
    if (f == Flow::Break) return Flow::Next;
    if (f == Flow::Return) return f;
  }
  variable(st.target) = Value::integer(static_cast<int32_t>(static_cast<uint32_t>(i)));
  return Flow::Next;
}

// for each v in collection: v takes each element of a list, each key of a
// map, of the value as it was when the loop began.
Interpreter::Flow Interpreter::execForEach(const Stmt& st) {
  Value all = eval(*st.expr);
  for (const Value& x : eachOf(all)) {
    variable(st.target) = x;
    Flow f = exec(st.body);
    line_ = st.line;
    if (f == Flow::Break) return Flow::Next;
    if (f == Flow::Return) return f;
  }
  return Flow::Next;
}

Value& Interpreter::variableOf(const Expr& e, bool writing) {
  Value& v = e.kind == Expr::LocalVar ? frame_[e.slot] : e.global->value;
  if (writing && e.kind == Expr::GlobalVar && e.global->constant)
    throw ScriptError{"'" + e.name + "' is a constant of the library: it cannot be changed"};
  if (v.empty())
    throw ScriptError{"variable '" + e.name + "' has no value" + (e.kind == Expr::LocalVar ? localHint(e.name) : "")};
  return v;
}

void Interpreter::assignable(const VarRef& target) {
  if (target.global && target.global->constant)
    throw ScriptError{"'" + target.name + "' is a constant of the library: it cannot be assigned"};
}

namespace {

// Gives a variable a plain integer, in place when it holds one already.
inline void assignInteger(Value& var, int32_t n) {
  if (var.flags == VALUE_INT) var.i = n;
  else var = Value::integer(n);
}

// Puts what make() gives into tmp, the fresh Value that every caller of
// evaluate() hands it, by building it there in place: a result that is no
// plain integer is then never moved on its way out.
template <typename Make>
inline const Value* builtIn(Value& tmp, Make&& make) {
  tmp.~Value();
  try {
    ::new (static_cast<void*>(&tmp)) Value(make());
  } catch (...) {
    ::new (static_cast<void*>(&tmp)) Value();  // the caller still destroys it
    throw;
  }
  return &tmp;
}

// Whether an evaluated operand is a plain integer (null: the integer
// shortcut's result, already in n), reading it into n.
inline bool plainInteger(const Value* v, int32_t& n) {
  if (!v) return true;
  if (v->flags != VALUE_INT) return false;
  n = v->i;
  return true;
}

}  // namespace

// A literal or a variable, where it lies, or null.
inline const Value* Interpreter::leafValue(const Expr& e) const {
  switch (e.kind) {
    case Expr::Literal: return &e.literal;
    case Expr::GlobalVar: return &e.global->value;
    case Expr::LocalVar: return &frame_[e.slot];
    default: return nullptr;
  }
}

// The integer shortcut's common case, which evaluate() takes first and the
// statements try before they make room for a Value: an operator on two
// plain integers where they lie (a literal or a variable each).
inline bool Interpreter::leafIntegers(const Expr& e, int32_t& n) const {
  if (e.kind != Expr::Binary) return false;
  const Value *a = leafValue(*e.args[0]), *b = leafValue(*e.args[1]);
  return a && b && a->flags == VALUE_INT && b->flags == VALUE_INT && isIntegerOp(e.op) &&
         integerOp(e.op, a->i, b->i, n);
}

void Interpreter::assign(const VarRef& target, const Expr& e) {
  assignable(target);
  int32_t n;
  if (leafIntegers(e, n)) {
    assignInteger(variable(target), n);
    return;
  }
  Value tmp;
  const Value* v = evaluate(e, tmp, n);
  Value& var = variable(target);
  if (plainInteger(v, n)) {
    assignInteger(var, n);
    return;
  }
  if (v->empty()) throw ScriptError{"nothing to assign to '" + target.name + "': the expression gives no value"};
  if (v == &tmp) var = std::move(tmp);
  else if (v != &var) var = *v;
}

// Whether a condition (op null) or an operand of and/or/not (op) is true.
bool Interpreter::truth(const Expr& e, const Expr* op) {
  int32_t n;
  if (leafIntegers(e, n)) return n != 0;
  Value tmp;
  const Value* v = evaluate(e, tmp, n);
  if (plainInteger(v, n)) return n != 0;
  return truthOf(*v, op);
}

// Evaluates into a Value that holds no text and no collection (a call's new
// slot, the latest return's value), with no temporary for a plain integer
// or a variable.
void Interpreter::evalInto(const Expr& e, Value& out) {
  const Value* v = leafValue(e);
  if (v && !v->empty()) {
    out = *v;
    return;
  }
  int32_t n = 0;
  if (leafIntegers(e, n)) {
    out.flags = VALUE_INT;
    out.i = n;
    return;
  }
  Value tmp;
  v = evaluate(e, tmp, n);
  if (!v) {
    out.flags = VALUE_INT;
    out.i = n;
  } else if (v == &tmp) {
    out = std::move(tmp);
  } else {
    out = *v;
  }
}

Value Interpreter::eval(const Expr& e) {
  Value result;  // returned in place: every path ends with it
  int32_t n = 0;
  const Value* v = leafValue(e);
  if (!v || v->empty()) v = evaluate(e, result, n);  // a variable with no value: its error there
  if (!v) {
    result.flags = VALUE_INT;  // untouched by evaluate on the shortcut
    result.i = n;
  } else if (v != &result) {
    result = *v;
  }
  return result;
}

// The one walk over an expression. What it gives is where the value lies:
// a literal or variable read in place, tmp (a fresh Value from the caller)
// for a value computed here, or, on the integer shortcut, null with the
// plain integer in n, no Value built. Operators whose operands are plain
// integers compute on them here; everything else goes through operands(),
// prefix() and binary().
const Value* Interpreter::evaluate(const Expr& e, Value& tmp, int32_t& n) {
  switch (e.kind) {
    case Expr::Literal:
      return &e.literal;
    case Expr::GlobalVar:
      if (e.global->value.empty()) {
        if (e.global->constant)
          throw ScriptError{"constant '" + e.name + "' has no value yet: Use(\"" + e.name + "\") gives it"};
        throw ScriptError{"variable '" + e.name + "' has no value" + unsetHint(e.name)};
      }
      return &e.global->value;
    case Expr::LocalVar:
      if (frame_[e.slot].empty()) throw ScriptError{"variable '" + e.name + "' has no value" + localHint(e.name)};
      return &frame_[e.slot];
    case Expr::Binary:
      if (leafIntegers(e, n)) return nullptr;
      return operands(e, tmp, n);
    case Expr::Call:
      return builtIn(tmp, [&] { return call(e); });
    case Expr::Logical: {
      if (stackShort()) stackUsedUp();
      bool left = truth(*e.args[0], &e);
      n = left != (e.op == Op::And) ? left : truth(*e.args[1], &e);
      return nullptr;
    }
    case Expr::Prefix: {
      if (stackShort()) stackUsedUp();
      if (e.op == Op::Not) {
        n = !truth(*e.args[0], &e);
        return nullptr;
      }
      Value ta;
      int32_t a;
      const Value* v = evaluate(*e.args[0], ta, a);
      if (plainInteger(v, a)) {
        n = e.op == Op::Neg ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : e.op == Op::BitNot ? ~a : a;
        return nullptr;
      }
      return builtIn(tmp, [&] { return prefix(e, *v); });
    }
    case Expr::List:
    case Expr::Map:
    case Expr::Index:
    case Expr::Store:
      if (stackShort()) stackUsedUp();
      return builtIn(tmp, [&] {
        return e.kind == Expr::List ? evalList(*this, e)
             : e.kind == Expr::Map  ? evalMap(*this, e)
             : e.kind == Expr::Index ? evalIndex(*this, e)
                                     : evalStore(*this, e);
      });
    case Expr::Name:
      break;
  }
  throw ScriptError{"internal error: an unbound name '" + e.name + "'"};
}

// A binary operator's operands, each evaluated once, left first: plain
// integers stay on the shortcut, anything else is computed by binary(). A
// nested expression is a deep walk of its own, so it asks the stack watch.
const Value* Interpreter::operands(const Expr& e, Value& tmp, int32_t& n) {
  if (stackShort()) stackUsedUp();
  Value ta, tb;
  int32_t a = 0, b = 0;
  const Value* va = evaluate(*e.args[0], ta, a);
  bool intA = plainInteger(va, a);
  if (!intA && va != &ta && !leafValue(*e.args[1])) {  // the right side may assign the variable read
    ta = *va;
    va = &ta;
  }
  const Value* vb = evaluate(*e.args[1], tb, b);
  bool intB = plainInteger(vb, b);
  if (intA && intB && isIntegerOp(e.op) && integerOp(e.op, a, b, n)) return nullptr;
  if (intA) {
    ta = Value::integer(a);
    va = &ta;
  }
  if (intB) {
    tb = Value::integer(b);
    vb = &tb;
  }
  return builtIn(tmp, [&] { return binary(e, *va, *vb); });
}

std::vector<std::string> Interpreter::functionNames() const {
  std::vector<std::string> names = builtinNames();
  for (const auto& f : symbols_.functions) names.push_back(f.second->name);
  for (const auto& x : extenders_)
    for (const ExtFunction& fn : x->functions()) names.push_back(fn.name);
  return names;
}

bool Interpreter::isOtherFunction(const std::string& lowerName) const {
  for (const auto& x : extenders_)
    if (x->find(lowerName)) return true;
  return used_ && used_->procedure(lowerName);
}

// For a top-level variable without a value: the function of that name that
// was meant to be called, or a variable of a name near it.
std::string Interpreter::unsetHint(const std::string& name) const {
  std::string key = lowered(name);
  if (findBuiltin(key) || symbols_.function(key) || isOtherFunction(key))
    return " ('" + name + "' is a function: call it with parentheses, " + name + "())";
  std::vector<std::string> set;
  for (const Global& g : symbols_.globals)
    if (!g.value.empty()) set.push_back(g.name);
  return didYouMean(name, set);
}

// For a local without a value whose name a global has: how to reach that.
std::string Interpreter::localHint(const std::string& name) const {
  auto it = symbols_.globalIndex.find(lowered(name));
  if (!function_ || it == symbols_.globalIndex.end() || it->second->value.empty()) return "";
  return " (it is a local of " + function_->name + "; 'global " + name + "' in " + function_->name +
         " reaches the top-level one)";
}

// A prefix operator on an operand that is no plain integer.
Value Interpreter::prefix(const Expr& e, const Value& v) {
  if (v.empty()) throw ScriptError{"'" + e.name + "' needs a value"};
  Value n = numberOf(v, e.name);
  if (e.op == Op::Plus) return n;
  if (n.flags & VALUE_FLOAT) {
    if (e.op == Op::BitNot) throw ScriptError{"'~' needs an integer, not " + describe(n)};
    return Value::floating(-n.f);
  }
  if (n.isWide()) return widePrefix(e.op, n);
  uint32_t x = static_cast<uint32_t>(n.i);
  uint32_t r = e.op == Op::Neg ? 0u - x : ~x;
  return isUnsigned(n) ? unsignedInteger(r) : Value::integer(static_cast<int32_t>(r));
}

// A binary operator on operands of which one at least is no plain integer
// (or whose integer result needs a check: a division by zero, a shift).
Value Interpreter::binary(const Expr& e, const Value& a, const Value& b) {
  const std::string& op = e.name;
  if (a.empty() || b.empty()) throw ScriptError{"'" + op + "' needs a value on both sides"};
  switch (e.op) {
    case Op::Concat:
      return Value::text(textOf(a) + textOf(b));
    case Op::Eq: case Op::Ne: case Op::Lt: case Op::Gt: case Op::Le: case Op::Ge: {
      if (((a.flags | b.flags) & VALUE_COLLECTION) && e.op != Op::Eq && e.op != Op::Ne)
        throw ScriptError{"'" + op + "' orders numbers and texts, not " + describe((a.flags & VALUE_COLLECTION) ? a : b)};
      int c = compareValues(a, b);
      bool r = e.op == Op::Eq ? c == 0 : e.op == Op::Ne ? c != 0 : e.op == Op::Lt ? c < 0
             : e.op == Op::Gt ? c == 1 : e.op == Op::Le ? c <= 0 : c == 0 || c == 1;
      return Value::integer(r ? 1 : 0);
    }
    default:
      break;
  }
  Value x = numberOf(a, op), y = numberOf(b, op);
  if ((x.flags & VALUE_FLOAT) || (y.flags & VALUE_FLOAT)) {
    if (e.op != Op::Add && e.op != Op::Sub && e.op != Op::Mul && e.op != Op::Div)
      throw ScriptError{"'" + op + "' needs integers, not " + describe((x.flags & VALUE_FLOAT) ? x : y)};
    double p = numeric(x), q = numeric(y);
    if (e.op == Op::Div && q == 0) throw ScriptError{"division by zero"};
    return Value::floating(e.op == Op::Add ? p + q : e.op == Op::Sub ? p - q : e.op == Op::Mul ? p * q : p / q);
  }
  if (x.isWide() || y.isWide()) return wideBinary(e.op, x, y, op);
  // 32-bit integers that wrap; with an unsigned operand, as C computes with
  // a DWORD: unsigned division, remainder and right shift, unsigned result.
  bool uns = isUnsigned(x) || isUnsigned(y);
  uint32_t p = static_cast<uint32_t>(x.i), q = static_cast<uint32_t>(y.i);
  if ((e.op == Op::Div || e.op == Op::Mod) && q == 0) throw ScriptError{"division by zero"};
  if ((e.op == Op::Shl || e.op == Op::Shr) && q > 31)
    throw ScriptError{"the shift count " + std::to_string(y.i) + " is outside 0 to 31"};
  uint32_t r;
  if (uns && e.op == Op::Div) r = p / q;
  else if (uns && e.op == Op::Mod) r = p % q;
  else if (uns && e.op == Op::Shr) r = p >> q;
  else {
    int32_t s = 0;
    integerOp(e.op, x.i, y.i, s);
    r = static_cast<uint32_t>(s);
  }
  return uns ? unsignedInteger(r) : Value::integer(static_cast<int32_t>(r));
}

Value Interpreter::call(const Expr& e) {
  if (e.function) return callScript(*e.function, e);
  if (stackShort()) stackUsedUp();  // host and extender functions: room for what they call
  if (const Builtin* b = e.builtin) {
    int n = static_cast<int>(e.args.size());
    if (n < b->minArgs || n > b->maxArgs)
      throw ScriptError{e.name + " takes " + argCountText(b->minArgs, b->maxArgs) + ", not " + std::to_string(n)};
    std::vector<Value> args;
    if (!b->lazy)
      for (const auto& a : e.args) args.push_back(eval(*a));
    return b->fn(*this, e, args);
  }
  if (e.generation != generation_) {
    // Not known when the program was checked: a function of a later
    // program, or one of an extender (the latest loaded first).
    std::string name = lowered(e.name);
    e.lateFunction = symbols_.function(name);
    e.extender = nullptr;
    e.extFunction = nullptr;
    for (const auto& x : extenders_)
      if ((e.extFunction = x->find(name))) {
        e.extender = x.get();
        break;
      }
    e.native = used_ && !e.extFunction ? used_->procedure(name) : nullptr;
    e.generation = generation_;
  }
  if (e.lateFunction) return callScript(*e.lateFunction, e);
  if (e.native) return used_->call(*e.native, e);
  if (!e.extFunction) {
    std::string hint = didYouMean(e.name, functionNames());
    if (extenders_.empty()) throw ScriptError{"unknown function '" + e.name + "'" + hint + " (no extender is loaded)"};
    throw ScriptError{"unknown function '" + e.name + "'" + hint};
  }
  return callExtender(e, *e.extender, *e.extFunction);
}

Value Interpreter::callScript(const Function& fn, const Expr& e) {
  int n = static_cast<int>(e.args.size());
  if (n != fn.params)
    throw ScriptError{fn.name + " takes " + argCountText(fn.params, fn.params) + ", not " + std::to_string(n)};
  enterCall(fn.name);
  // One slot at least: a frame is what tells a function's body from the top
  // level (inFunction), and an empty vector may have no address.
  SlotFrame frame(spareFrames_, static_cast<size_t>(fn.slots > 0 ? fn.slots : 1));
  std::vector<Value>& slots = frame.slots;
  for (int i = 0; i < n; ++i) {
    evalInto(*e.args[static_cast<size_t>(i)], slots[static_cast<size_t>(i)]);
    if (slots[static_cast<size_t>(i)].empty())
      throw ScriptError{"argument " + std::to_string(i + 1) + " of " + fn.name + " has no value"};
  }
  Location at = location();
  Value result;
  {
    FrameGuard guard(frame_, depth_, slots.data(), 1);
    LocalScope owned(locals_);
    const Function* caller = function_;
    program_ = fn.program;
    function_ = &fn;
    try {
      if (exec(fn.body) == Flow::Return) result = std::move(returned_);
    } catch (ScriptError& x) {
      function_ = caller;
      x.chain.add(fn.name, at.program ? at.program->file : std::string(), at.line);
      throw;
    } catch (ExtenderFailure& x) {
      function_ = caller;
      x.chain.add(fn.name, at.program ? at.program->file : std::string(), at.line);
      throw;
    } catch (...) {
      function_ = caller;
      throw;
    }
    function_ = caller;
    returned_.flags = 0;  // moved from, or set by no return
  }
  restore(at);
  return result;
}

Value Interpreter::callExtender(const Expr& e, Extender& ext, const ExtFunction& fn) {
  std::vector<Value> args;
  for (const auto& a : e.args) args.push_back(eval(*a));
  if (args.size() == 2 && (args[1].flags & (VALUE_INT | VALUE_FLOAT)) && !(args[1].flags & VALUE_TEXT) &&
      fn.name == "kxset" && checkedSets_.insert(&e).second)
    warnCharFromNumber(e, args);
  return invokeExtender(e.name, ext, fn, args);
}

Value Interpreter::callExtenderFunction(const char* lowerName, std::vector<Value> args) {
  Extender* ext = nullptr;
  if (const ExtFunction* fn = extenderFunction(lowerName, ext)) return invokeExtender(fn->name, *ext, *fn, args);
  throw ScriptError{std::string("unknown function '") + lowerName + "'" +
                    (extenders_.empty() ? " (no extender is loaded)" : "")};
}

// Out of line, so that the failure's messages take no stack of the calls.
void Interpreter::failed(const std::string& shown, const ExtFunction& fn, const std::vector<Value>& args,
                         const std::string& text) {
  std::string hint;
  if (!hinting_) {  // the hint's own extender calls fail without one
    hinting_ = true;
    try {
      hint = failureHint(*this, fn.name, args, text);
    } catch (...) {
      hinting_ = false;
      throw;
    }
    hinting_ = false;
  }
  throw ExtenderFailure{callText(shown, args), text, hint};
}

// Inlined into both callers, so that an extender call keeps the stack depth
// it had: under Wine the report of a called DLL's stack overflow proved
// sensitive to it (tests/scripts/stack_overflow.kx).
__attribute__((always_inline)) inline Value Interpreter::invokeExtender(const std::string& shown, Extender& ext,
                                                                        const ExtFunction& fn,
                                                                        std::vector<Value>& args) {
  if (used_) used_->rewriteTypeTexts(fn, args);
  int n = static_cast<int>(args.size());
  if (n < fn.required || n > fn.required + fn.optional)
    throw ScriptError{shown + " takes " + argCountText(fn.required, fn.required + fn.optional) + ", not " +
                      std::to_string(n)};
  std::vector<HostValue> host(args.size());
  std::vector<std::string> texts(args.size());
  for (int i = 0; i < n; ++i) {
    uint32_t code = i < 8 ? (fn.argTypes >> (4 * i)) & 0xF : ARG_ANY;
    if (code != ARG_INT && code != ARG_STR) code = ARG_ANY;
    host[static_cast<size_t>(i)] = toHost(args[static_cast<size_t>(i)], code, i + 1, shown, texts[static_cast<size_t>(i)]);
  }
  g_runningFunction = shown.c_str();
  CallOutcome out = ext.call(fn, host);
  g_runningFunction = nullptr;
  if (out.completions != 1)
    throw ScriptError{shown + ": the extender completed the call " + std::to_string(out.completions) +
                      " times instead of once"};
  if (out.status == -1000) throw ScriptError{shown + ": out of memory copying the result"};
  if (out.status != 0) failed(shown, fn, args, out.result.s);
  if (fn.forgets) locals_.forget();
  return out.result;
}
