// The evaluator of kxrun: it keeps the state that every program of one run
// shares (the loaded extenders, the top-level variables, the script's
// functions) and runs checked programs against it.
#pragma once
#include <memory>
#include <unordered_set>
#include <string>
#include <unordered_map>
#include <vector>
#include "ast.h"
#include "checker.h"
#include "extender.h"
#include "hints.h"
#include "locals.h"
#include "parser.h"

class UseState;

// A script error that ends the script (or, interactively, the entry).
struct ScriptError {
  std::string message;  // what went wrong, without the line
  CallChain chain;      // the script-function calls it passed on its way out
  ScriptError(std::string m, CallChain c = {}) : message(std::move(m)), chain(std::move(c)) {}
};

// A failing extender call; a script can catch it with ErrorText/ErrorCode.
struct ExtenderFailure {
  std::string function;  // the function's name as the script wrote it, or the call with its values
  std::string text;      // the extender's error text, e.g. "709: ..."
  std::string hint;      // what kxrun found out about the culprit, for the message only
  CallChain chain;       // the script-function calls it passed on its way out
  ExtenderFailure(std::string f, std::string t, std::string h = {}, CallChain c = {})
      : function(std::move(f)), text(std::move(t)), hint(std::move(h)), chain(std::move(c)) {}
};

// Raised by the host function Exit to end the script.
struct ExitRequest {
  int status;  // the process exit status asked for
};

// The deepest nesting of script-function calls (a program run while another
// runs, by a host function, counts as a call too).
constexpr int kMaxCallDepth = 1000;

// The state of one running script.
class Interpreter {
 public:
  Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;
  ~Interpreter();

  // Loads an extender and adds it to those whose functions scripts call;
  // loading one that is already loaded adds nothing. Returns the number
  // of its functions, or -1 with a message in error.
  int loadExtender(const std::string& path, std::string& error);

  // Checks the parsed lines of one file (or interactive entry) into a
  // program that this interpreter keeps, binding its names to the shared
  // globals and functions. Returns null with the diagnostics (which may
  // already hold the lines' syntax errors) when anything is wrong.
  // The path tells where the file was read from (empty for standard input).
  const Program* compile(const std::string& file, std::vector<Stmt>& lines, std::vector<Diagnostic>& diagnostics,
                         const std::string& path = std::string());

  // The program kept for the file read from path as file with these lines
  // (its text as read now), or null: a file called again reuses it.
  const Program* kept(const std::string& file, const std::string& path, const std::vector<std::string>& texts) const;
  // Keeps a compiled program as the one of the file at path with these
  // lines, in place of one kept before for that path.
  void keep(const std::string& path, std::vector<std::string> texts, const Program* program);

  // Runs a program's top-level statements in the shared state. A program
  // may be run while another one runs (a host function running another
  // file): it sees the same globals, functions and extenders. With echo,
  // the value of each top-level expression statement is printed. Throws
  // ScriptError, ExtenderFailure or ExitRequest; line() and file() then
  // name the statement that failed.
  void run(const Program& program, bool echo = false);

  // Stops with a script error when calls nest too deeply (calling name) or
  // the thread's stack is nearly used up. Every deep walk asks before it
  // goes deeper: a call of any kind, the checking of a called file, and the
  // operators of a nested expression (through stackShort).
  // With room, that much more stack must be left: a check made ahead of
  // a deeper one, which then never stops where the first let it pass.
  void enterCall(const std::string& name, size_t room = 0);

  // Evaluates an expression of the running statement (through the one
  // walk, evaluate()).
  Value eval(const Expr& e);

  // Calls the extender function of that lower-case name (the latest
  // loaded extender's first) as a script's call would, checks included.
  Value callExtenderFunction(const char* lowerName, std::vector<Value> args);

  // The variable that e (bound to a local or a global) names, with a value;
  // writing refuses a constant of the library.
  Value& variableOf(const Expr& e, bool writing);

  // True while a script function runs (not a program's top level).
  bool inFunction() const { return frame_ != nullptr; }
  // The extender variables that running calls own (Local).
  LocalPool& locals() { return locals_; }

  // Where the running statement is, for messages.
  struct Location {
    const Program* program;
    int line;
  };
  Location location() const { return {program_, line_}; }
  void restore(Location at) {
    program_ = at.program;
    line_ = at.line;
  }
  int line() const { return line_; }
  const std::string& file() const;
  // The path of the file that holds the running statement (empty for
  // standard input): Call looks for the files it names beside it.
  const std::string& path() const;

  // What the script has used of the library (use.h), made when first needed.
  UseState& used();
  Symbols& symbols() { return symbols_; }
  // The function of that lower-case name of the latest loaded extender
  // that has one, or null.
  const ExtFunction* extenderFunction(const char* lowerName, Extender*& ext);
  // Names were added to those calls find when first run.
  void namesAdded() { ++generation_; }

 private:
  enum class Flow { Next, Break, Continue, Return };

  Flow exec(const Block& block);
  Flow exec(const Stmt& st);
  Flow execFor(const Stmt& st);
  Flow execForEach(const Stmt& st);
  void assign(const VarRef& target, const Expr& e);
  void assignable(const VarRef& target);
  Value& variable(const VarRef& v) { return v.slot >= 0 ? frame_[v.slot] : v.global->value; }
  bool truth(const Expr& e, const Expr* op);
  const Value* evaluate(const Expr& e, Value& tmp, int32_t& n);
  const Value* leafValue(const Expr& e) const;
  bool leafIntegers(const Expr& e, int32_t& n) const;
  [[gnu::noinline]] const Value* operands(const Expr& e, Value& tmp, int32_t& n);
  void evalInto(const Expr& e, Value& out);
  Value prefix(const Expr& e, const Value& v);
  Value binary(const Expr& e, const Value& a, const Value& b);
  Value call(const Expr& e);
  Value callScript(const Function& fn, const Expr& e);
  Value callExtender(const Expr& e, Extender& ext, const ExtFunction& fn);
  Value invokeExtender(const std::string& shown, Extender& ext, const ExtFunction& fn, std::vector<Value>& args);
  [[noreturn]] __attribute__((noinline)) void failed(const std::string& shown, const ExtFunction& fn,
                                                     const std::vector<Value>& args, const std::string& text);
  std::string localHint(const std::string& name) const;
  std::string unsetHint(const std::string& name) const;
  std::string echoText(const Value& v);         // echo.cpp
  void warnCharFromNumber(const Expr& call, const std::vector<Value>& args);  // failure_hints.cpp
  std::string typeNameOf(uint32_t handle);
  std::vector<std::string> functionNames() const;  // host, script and extender functions
  bool isOtherFunction(const std::string& lowerName) const;  // an extender function or a used procedure

  std::vector<std::unique_ptr<Extender>> extenders_;  // latest loaded first in lookups
  Symbols symbols_;                                   // globals and functions of all programs
  std::vector<std::unique_ptr<Program>> programs_;    // every program compiled, kept for its functions
  // A called file's latest program with the lines it was made of.
  // It is run again only while no function it may have bound has been
  // defined anew since (a file read again with other lines redefines its own).
  struct KeptFile {
    std::vector<std::string> texts;
    const Program* program = nullptr;
    unsigned redefinitions = 0;
  };
  std::unordered_map<std::string, KeptFile> files_;   // by path
  unsigned redefinitions_ = 0;                        // programs that defined a function anew
  unsigned generation_ = 1;                           // grows when extenders or functions are added
  Value* frame_ = nullptr;                            // slots of the running function, null at the top level
  const Function* function_ = nullptr;                // the running function, null at the top level
  int depth_ = 0;                                     // calls and program runs in progress
  const Program* program_ = nullptr;                  // program of the running statement
  int line_ = 0;                                      // line of the running statement
  const Program* echo_ = nullptr;                     // program whose top-level values are printed
  Value returned_;                                    // the value of the latest return
  char* stackFloor_ = nullptr;                        // below it, less than the margin is left
  // True when the caller's frame lies below the floor.
  bool stackShort(size_t room = 0) const {
    return stackFloor_ && static_cast<char*>(__builtin_frame_address(0)) < stackFloor_ + room;
  }
  [[noreturn]] void stackUsedUp() const;
  std::unique_ptr<UseState> used_;                    // null until the script uses the library
  struct KeptFunction {
    const char* name;
    Extender* ext;
    const ExtFunction* fn;
  };
  std::vector<KeptFunction> kept_;                    // extender functions found by name, for these extenders
  LocalPool locals_;                                  // extender variables of running calls
  bool hinting_ = false;                              // a failure's hint is being worked out
  std::vector<std::vector<Value>> spareFrames_;       // slots of finished calls, for the next ones
  std::unordered_set<const Expr*> checkedSets_;       // kxSet calls of a number looked at for a char
};

// Where the running call is, kept for the unhandled-exception filter.
extern const char* g_runningFunction;
