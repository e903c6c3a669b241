// The tokenizer of kxrun's script language: one line at a time, with
// decimal and 0x integers, floating-point numbers, and texts in either quote.
#include "lexer.h"
#include "wide.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Splits a line in one left-to-right pass, choosing a branch by the first character of each token.
// tokenize shares pos by reference with readNumber and readText, which start on the token's first
// character and leave pos just past its last. Literals become a Value here, while names and
// operators carry only their text. Columns count from 1, and any malformed token ends the pass
// with a SyntaxError.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// number -> digits ['.' digits] [exponent] | '0x' hexdigits
Token readNumber(const std::string& line, size_t& pos) {
  size_t start = pos;
  Token t{Tok::Int, "", {}, static_cast<int>(start) + 1};
  if (line[pos] == '0' && pos + 1 < line.size() && (line[pos + 1] == 'x' || line[pos + 1] == 'X')) {
    pos += 2;
    while (pos < line.size() && std::isxdigit(static_cast<unsigned char>(line[pos]))) ++pos;
    if (pos == start + 2) throw SyntaxError{t.column, "hexadecimal digits expected after 0x"};
  } else {
    while (pos < line.size() && isDigit(line[pos])) ++pos;
    if (pos + 1 < line.size() && line[pos] == '.' && isDigit(line[pos + 1])) {
      t.kind = Tok::Float;
      ++pos;
      while (pos < line.size() && isDigit(line[pos])) ++pos;
    }
    if (pos < line.size() && (line[pos] == 'e' || line[pos] == 'E')) {
      size_t e = pos + 1;
      if (e < line.size() && (line[e] == '+' || line[e] == '-')) ++e;
      if (e < line.size() && isDigit(line[e])) {
        t.kind = Tok::Float;
        pos = e;
        while (pos < line.size() && isDigit(line[pos])) ++pos;
      }
    }
  }
  if (pos < line.size() && isNameChar(line[pos]))
    throw SyntaxError{static_cast<int>(pos) + 1, "unexpected character after a number"};
  t.text = line.substr(start, pos - start);
  if (t.kind == Tok::Float) {
    t.value = Value::floating(std::strtod(t.text.c_str(), nullptr));
  } else {
    int32_t v;
    if (readIntegerText(t.text, v)) t.value = Value::integer(v);
    else if (!readWideText(t.text, t.value))
      throw SyntaxError{t.column, "integer literal does not fit in 64 bits"};
  }
  return t;
}

// text -> quote { character | quote quote } quote
Token readText(const std::string& line, size_t& pos) {
  char quote = line[pos];
  Token t{Tok::Text, "", {}, static_cast<int>(pos) + 1};
  std::string body;
  ++pos;
  for (;;) {
    if (pos >= line.size()) throw SyntaxError{t.column, "text has no closing quote"};
    if (line[pos] == quote) {
      // The pair is tested before the closing quote, so '''' is a text of one quote and '' is an
      // empty one. The other kind of quote is an ordinary character.
      if (pos + 1 < line.size() && line[pos + 1] == quote) {
        body += quote;
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    body += line[pos++];
  }
  t.value = Value::text(body);
  return t;
}

}  // namespace

std::vector<Token> tokenize(const std::string& line) {
  static const char* const twoCharOps[] = {"==", "!=", "<>", "<=", ">=", "<<", ">>"};
  if (line.size() > kMaxLineLength)
    throw SyntaxError{1, "the line is longer than " + std::to_string(kMaxLineLength) + " characters"};
  std::vector<Token> out;
  size_t pos = 0;
  while (pos < line.size()) {
    char c = line[pos];
    if (out.size() == kMaxLineTokens && c != ' ' && c != '\t' && c != ';')
      throw SyntaxError{static_cast<int>(pos) + 1, "the line has more than " + std::to_string(kMaxLineTokens) + " tokens"};
    if (c == ' ' || c == '\t') {
      ++pos;
    } else if (c == ';') {
      break;
    } else if (isDigit(c)) {
      out.push_back(readNumber(line, pos));
    } else if (c == '"' || c == '\'') {
      out.push_back(readText(line, pos));
    } else if (isNameStart(c)) {
      size_t start = pos;
      while (pos < line.size() && isNameChar(line[pos])) ++pos;
      out.push_back({Tok::Name, line.substr(start, pos - start), {}, static_cast<int>(start) + 1});
    } else {
      size_t length = 1;
      for (const char* two : twoCharOps)
        if (line.compare(pos, 2, two) == 0) length = 2;
      std::string op = line.substr(pos, length);
      // The logical operators of C and WIL are words here.
      static const char* const cLogical[][2] = {{"&&", "and"}, {"||", "or"}, {"!", "not"}};
      for (const auto& w : cLogical)
        if (length == 1 && line.compare(pos, std::strlen(w[0]), w[0]) == 0)
          throw SyntaxError{static_cast<int>(pos) + 1, std::string("'") + w[0] + "' is written '" + w[1] + "'"};
      if (length == 1 && std::string("+-*/%:=<>(),&|^~[]{}").find(c) == std::string::npos) {
        char shown[8];
        if (std::isprint(static_cast<unsigned char>(c)))
          std::snprintf(shown, sizeof shown, "%c", c);
        else
          std::snprintf(shown, sizeof shown, "\\x%02X", c & 0xFF);
        throw SyntaxError{static_cast<int>(pos) + 1, std::string("unexpected character '") + shown + "'"};
      }
      out.push_back({Tok::Op, op, {}, static_cast<int>(pos) + 1});
      pos += op.size();
    }
  }
  out.push_back({Tok::End, "", {}, static_cast<int>(line.size()) + 1});
  return out;
}
