// The syntax tree of one script line and the parser that builds it:
// an assignment "name = expression" or a bare expression, usually a call.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "lexer.h"

// One node of an expression.
struct Expr {
  enum Kind { Literal, Variable, Call, Unary, Binary } kind;  // what the node is
  Value literal;                                               // Literal: its value
  std::string name;                                            // Variable/Call name, Unary/Binary operator
  std::vector<std::unique_ptr<Expr>> args;                     // Call arguments, operands
  int column = 0;                                              // where the node starts
};

// One statement: a line with something on it.
struct Statement {
  int line = 0;                  // 1-based line number in the script
  std::string target;            // variable assigned to; empty for a bare expression
  std::unique_ptr<Expr> expr;    // the expression to evaluate
};

// Parses one line; returns false for a line with nothing but blanks and a
// comment. Throws SyntaxError for a line that does not follow the grammar.
bool parseLine(const std::string& text, int line, Statement& out);
