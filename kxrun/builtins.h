// The host functions that kxrun offers besides the extender's: printing,
// loading an extender, catching failures, checking results, and the text
// functions (text_builtins.cpp).
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "value.h"

class Interpreter;
struct Expr;

// One host function.
struct Builtin {
  const char* name;   // lower-case name
  int minArgs;        // fewest arguments
  int maxArgs;        // most arguments
  bool lazy;          // evaluates its own arguments (to catch their failures)
  Value (*fn)(Interpreter& in, const Expr& call, std::vector<Value>& args);  // the function
};

// Returns the host function of that lower-case name, or null.
const Builtin* findBuiltin(const std::string& lowerName);

// The text functions: a table of count rows.
const Builtin* textBuiltins(size_t& count);

// Local, which defines extender variables a function call owns (locals.cpp).
const Builtin* localBuiltins(size_t& count);

// Int, Round, Floor and Ceil: a floating-point number to an integer
// (number_builtins.cpp).
const Builtin* numberBuiltins(size_t& count);

// Int64, Get64 and Set64 (wide.cpp).
const Builtin* wideBuiltins(size_t& count);

// The lower-case names of every host function, for did-you-mean hints.
std::vector<std::string> builtinNames();

// Describes an argument count for messages, e.g. "1 to 3 arguments".
std::string argCountText(int min, int max);
