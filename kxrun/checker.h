// The checker: makes a program of parsed lines before any of it runs. It
// pairs every block keyword with its end, moves the parser's statements into
// their blocks (nesting them, nothing copied),
// binds every variable to a function's slot or a global, and every call to
// a script function or a host function where it can.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "ast.h"
#include "parser.h"

// One mistake found before running, with its place.
struct Diagnostic {
  int line;             // 1-based line
  int column;           // 1-based column
  std::string message;  // what is wrong
};

// The deepest nesting of blocks in one function or at the top level.
constexpr int kMaxBlockDepth = 64;

// Builds the program of a file's parsed lines, one statement each (file:
// its name in messages; path: where it was read from); the statements move
// into the program. Diagnostics holds the syntax errors found so far
// (lines of kind Broken); the checker adds its own. Returns the program, or
// null when there is any diagnostic. Globals that the lines name are added
// to symbols; the program's functions are added only on success. A file
// read again from the same path may define its functions again: the new
// definitions replace the old ones.
std::unique_ptr<Program> checkProgram(const std::string& file, const std::string& path, std::vector<Stmt>& lines,
                                      Symbols& symbols, std::vector<Diagnostic>& diagnostics);
