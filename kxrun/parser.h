// The parser of one script line: a statement or a block keyword with its
// parts. Lines become blocks in the checker (checker.h).
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "ast.h"
#include "lexer.h"

// One parsed line.
struct Line {
  enum Kind : uint8_t {
    Blank,        // nothing but blanks and a comment
    Eval,         // expression
    Assign,       // name = expression
    If, ElseIf, Else, EndIf,
    While, EndWhile,
    For, EndFor,  // for name = start to end [step step]
    Break, Continue,
    Return,       // return [expression]
    Function,     // function name(parameters)
    EndFunction,
    Global,       // global name, ...
    Broken,       // a syntax error; keyword holds what its first word opens or closes
  } kind = Blank;
  int line = 0;                  // 1-based line number
  int column = 1;                // where the statement or its keyword starts
  Kind keyword = Blank;          // Broken: the block keyword it starts with, or Blank
  VarRef target;                 // Assign, For; Function: its name
  std::unique_ptr<Expr> expr;    // the expression, condition, start or return value
  std::unique_ptr<Expr> limit;   // For: the end value
  std::unique_ptr<Expr> step;    // For: the step, or null
  std::vector<VarRef> names;     // Function: the parameters; Global: the names
};

// Parses one line into out (with out.line = line). Throws SyntaxError for a
// line that does not follow the grammar.
void parseLine(const std::string& text, int line, Line& out);

// The block keyword a line starts with (If, EndWhile, ...), or Blank: what a
// line that does not parse still means for the block structure.
Line::Kind leadingKeyword(const std::string& text);

// How a line of that kind changes the depth of open blocks: +1, -1 or 0.
int blockDelta(Line::Kind kind);

// The end keyword of a block's opening keyword: EndIf for If, ...
Line::Kind blockEnd(Line::Kind opener);

// True for the words that the language reserves (if, while, and, ...).
bool isReservedWord(const std::string& lowerName);

// The keyword as scripts write it, for messages: "endwhile".
const char* keywordText(Line::Kind kind);
