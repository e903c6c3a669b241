// The host functions of kxrun. ErrorText and ErrorCode evaluate their own
// argument so that an extender failure inside it becomes their result.
#include "builtins.h"
#include "call.h"
#include "collections.h"
#include <climits>
#include "interp.h"
#include "use.h"
#include "wide.h"
#include <cstdio>
#include <cstdlib>

namespace {

// Print(value, ...): writes the values separated by blanks, then a newline.
Value hostPrint(Interpreter&, const Expr&, std::vector<Value>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].empty()) throw ScriptError{"argument " + std::to_string(i + 1) + " of Print has no value"};
    if (i) line += ' ';
    line += textOf(args[i]);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  return Value();
}

// LoadExtender(path): loads another extender; gives its number of functions.
Value hostLoadExtender(Interpreter& in, const Expr&, std::vector<Value>& args) {
  if (!(args[0].flags & VALUE_TEXT)) throw ScriptError{"LoadExtender needs a file name, not " + describe(args[0])};
  std::string error;
  int count = in.loadExtender(args[0].s, error);
  if (count < 0) throw ScriptError{error};
  return Value::integer(count);
}

// Evaluates the argument and returns the extender's error text, if any.
// The running statement's place comes back, for a failure inside a script
// function leaves it at the line that failed.
bool caughtFailure(Interpreter& in, const Expr& call, std::string& text) {
  Interpreter::Location at = in.location();
  try {
    in.eval(*call.args[0]);
    return false;
  } catch (const ExtenderFailure& f) {
    in.restore(at);
    text = f.text;
    return true;
  }
}

// ErrorText(expression): the empty text, or the error text of a failure.
Value hostErrorText(Interpreter& in, const Expr& call, std::vector<Value>&) {
  std::string text;
  caughtFailure(in, call, text);
  return Value::text(text);
}

// ErrorCode(expression): 0, or the code of a failure.
Value hostErrorCode(Interpreter& in, const Expr& call, std::vector<Value>&) {
  std::string text;
  if (!caughtFailure(in, call, text)) return Value::integer(0);
  return Value::integer(static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
}

// Expect(actual, expected): stops the script unless the two are equal.
Value hostExpect(Interpreter&, const Expr&, std::vector<Value>& args) {
  if (args[0].empty() || args[1].empty()) throw ScriptError{"Expect needs two values"};
  if (compareValues(args[0], args[1]) != 0)
    throw ScriptError{"Expect failed: got " + describe(args[0]) + ", expected " + describe(args[1])};
  return Value();
}

// TypeFlags(value): the value's flags (1 integer, 2 text, 3 both, 32 float).
Value hostTypeFlags(Interpreter&, const Expr&, std::vector<Value>& args) {
  return Value::integer(static_cast<int32_t>(args[0].flags));
}

// Chr(code): the one-character text of a byte value 1 to 255 (a tab is Chr(9)).
Value hostChr(Interpreter&, const Expr&, std::vector<Value>& args) {
  int32_t code = args[0].i;
  if (!(args[0].flags & VALUE_INT) && !wideAsInt32(args[0], code)) code = 0;
  if (code < 1 || code > 255)
    throw ScriptError{"Chr needs a character code from 1 to 255, not " + describe(args[0])};
  return Value::text(std::string(1, static_cast<char>(code)));
}

// Exit([status]): ends the script with that exit status (0 by default).
Value hostExit(Interpreter&, const Expr&, std::vector<Value>& args) {
  int32_t status = 0;
  if (!args.empty() && !(args[0].flags & VALUE_INT) && !wideAsInt32(args[0], status))
    throw ScriptError{"Exit needs an integer status"};
  if (!args.empty() && (args[0].flags & VALUE_INT)) status = args[0].i;
  throw ExitRequest{status};
}

const Builtin kBuiltins[] = {
    {"print", 0, INT_MAX, false, hostPrint},
    {"loadextender", 1, 1, false, hostLoadExtender},
    {"errortext", 1, 1, true, hostErrorText},
    {"errorcode", 1, 1, true, hostErrorCode},
    {"expect", 2, 2, false, hostExpect},
    {"typeflags", 1, 1, false, hostTypeFlags},
    {"chr", 1, 1, false, hostChr},
    {"exit", 0, 1, false, hostExit},
    {"call", 1, 1, false, hostCall},
};

// The other tables of host functions, which both the search and the list
// of names walk.
constexpr const Builtin* (*kTables[])(size_t&) = {textBuiltins,   useBuiltins, localBuiltins,
                                                  numberBuiltins, wideBuiltins, collectionBuiltins};

}  // namespace

std::vector<std::string> builtinNames() {
  std::vector<std::string> names;
  for (const Builtin& b : kBuiltins) names.push_back(b.name);
  for (auto table : kTables) {
    size_t count = 0;
    const Builtin* rows = table(count);
    for (size_t i = 0; i < count; ++i) names.push_back(rows[i].name);
  }
  return names;
}

const Builtin* findBuiltin(const std::string& lowerName) {
  for (const Builtin& b : kBuiltins)
    if (lowerName == b.name) return &b;
  for (auto table : kTables) {
    size_t count = 0;
    const Builtin* rows = table(count);
    for (size_t i = 0; i < count; ++i)
      if (lowerName == rows[i].name) return &rows[i];
  }
  return nullptr;
}

std::string argCountText(int min, int max) {
  auto n = [](int k) { return std::to_string(k) + (k == 1 ? " argument" : " arguments"); };
  if (min == max) return n(min);
  if (max == INT_MAX) return "at least " + n(min);
  return std::to_string(min) + " to " + n(max);
}
