// The evaluator of kxrun: variables, operators, and the calls of host
// functions and of the functions of the loaded extenders.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "extender.h"
#include "parser.h"

// A script error that ends the script (or, interactively, the line).
struct ScriptError {
  std::string message;  // what went wrong, without the line
};

// A failing extender call; a script can catch it with ErrorText/ErrorCode.
struct ExtenderFailure {
  std::string function;  // the function's name as the script wrote it
  std::string text;      // the extender's error text, e.g. "709: ..."
};

// Raised by the host function Exit to end the script.
struct ExitRequest {
  int status;  // the process exit status asked for
};

// The state of one running script.
class Interpreter {
 public:
  // Loads an extender and adds it to those whose functions scripts call;
  // loading one that is already loaded adds nothing. Returns the number
  // of its functions, or -1 with a message in error.
  int loadExtender(const std::string& path, std::string& error);

  // Runs one statement; throws ScriptError, ExtenderFailure or ExitRequest.
  // Returns the value of a bare expression (no value for an assignment).
  Value run(const Statement& st);

  // Evaluates an expression.
  Value eval(const Expr& e);

  // The line being run, for messages of the unhandled-exception filter.
  int line() const { return line_; }

  // The script file whose statements run (empty for standard input): Call
  // looks for the files it names beside it.
  std::string scriptPath;

 private:
  Value call(const Expr& e);
  Value callExtender(const Expr& e, std::vector<Value>& args);
  Value binary(const Expr& e);

  std::vector<std::unique_ptr<Extender>> extenders_;  // latest loaded first in lookups
  std::map<std::string, Value> vars_;                 // variables by lower-case name
  int line_ = 0;                                      // line of the running statement
};

// Returns the text in lower case (names are compared that way).
std::string lowered(std::string s);

// Where the running call is, kept for the unhandled-exception filter.
extern const char* g_runningFunction;
