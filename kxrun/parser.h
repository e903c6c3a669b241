// The parser of one script line: a statement or a block keyword with its
// parts, as the statement record that the checker then nests in its block
// (checker.h).
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "ast.h"
#include "lexer.h"

// Parses one line into out (with out.line = line). Throws SyntaxError for a
// line that does not follow the grammar.
void parseLine(const std::string& text, int line, Stmt& out);

// The block keyword a line starts with (If, EndWhile, Else, ...), or Blank:
// what a line that does not parse still means for the block structure.
Stmt::Kind leadingKeyword(const std::string& text);

// How a statement of that kind changes the depth of open blocks: +1, -1 or 0.
int blockDelta(Stmt::Kind kind);

// The other keyword of a block that a block keyword names: the end of an
// opening keyword (EndIf for If), the opening keyword of an end or of a
// keyword inside the block (If for EndIf, ElseIf and Else); Blank for others.
Stmt::Kind blockPartner(Stmt::Kind kind);

// True for the words that the language reserves (if, while, and, ...).
bool isReservedWord(const std::string& lowerName);

// The keyword as scripts write it, for messages: "endwhile".
const char* keywordText(Stmt::Kind kind);
