// Splits one line of a script into tokens: numbers, texts, names and
// operators; a ";" outside a text ends the line.
#pragma once
#include <string>
#include <vector>
#include "value.h"

enum class Tok {
  Int,      // integer literal (value in Token::value)
  Float,    // floating-point literal
  Text,     // quoted text, doubled quotes already folded
  Name,     // variable or function name
  Op,       // operator or punctuation, spelled in Token::text
  End,      // end of the line
};

// One token and the column (1-based) where it starts.
struct Token {
  Tok kind;           // what the token is
  std::string text;   // operator spelling or name as written
  Value value;        // literal value for Int, Float and Text
  int column;         // 1-based column of the first character
};

// Raised by the lexer and the parser for a line that cannot be read.
struct SyntaxError {
  int column;           // 1-based column where the problem lies
  std::string message;  // what is wrong
};

// The limits of one line, applied before its tokens are kept, so that no
// line can take more memory than these allow.
constexpr size_t kMaxLineLength = 65536;  // bytes, without the line end
constexpr size_t kMaxLineTokens = 10000;  // tokens, the end of the line not counted

// Returns the tokens of one line, ending with a Tok::End token; throws
// SyntaxError for a character or literal it cannot read, or for a line
// longer than the limits.
std::vector<Token> tokenize(const std::string& line);
