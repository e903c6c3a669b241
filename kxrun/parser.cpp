// The parser of kxrun's script language: one line at a time, a statement
// keyword or an assignment or an expression. Expressions are read by
// precedence climbing over the operator table of ops.h, so one loop serves
// every binary level.
#include "parser.h"
#include <cctype>

namespace {

// Turns the text of one line into a Line holding expression trees. parseLine tokenizes the text
// and gives the tokens to a Parser used for that line alone; its statement() chooses the form from
// the first tokens, and the grammar rules call each other while moving the shared index pos_ past
// what they accept. A line that does not fit leaves through SyntaxError, possibly with the Line
// partly filled. The functions at the end answer questions about keywords and block nesting
// without building a tree.
constexpr int kMaxDepth = 100;       // nesting of parentheses, calls and prefix operators
constexpr int kMaxOperators = 1000;  // binary operators in one line (each may nest the tree deeper)

// The words that start statements, with the block rule said once: how
// each changes the depth of open blocks and the keyword it pairs with.
struct Keyword {
  const char* word;
  Stmt::Kind kind;
  int delta;            // +1 opens a block, -1 ends one, 0 neither
  Stmt::Kind partner;   // see blockPartner
};

const Keyword kStatementWords[] = {
    {"if", Stmt::If, 1, Stmt::EndIf},
    {"elseif", Stmt::ElseIf, 0, Stmt::If},
    {"else", Stmt::Else, 0, Stmt::If},
    {"endif", Stmt::EndIf, -1, Stmt::If},
    {"while", Stmt::While, 1, Stmt::EndWhile},
    {"endwhile", Stmt::EndWhile, -1, Stmt::While},
    {"for", Stmt::For, 1, Stmt::EndFor},
    {"endfor", Stmt::EndFor, -1, Stmt::For},
    {"function", Stmt::Function, 1, Stmt::EndFunction},
    {"endfunction", Stmt::EndFunction, -1, Stmt::Function},
    {"break", Stmt::Break, 0, Stmt::Blank},
    {"continue", Stmt::Continue, 0, Stmt::Blank},
    {"return", Stmt::Return, 0, Stmt::Blank},
    {"global", Stmt::Global, 0, Stmt::Blank},
};

const Keyword* keywordOf(Stmt::Kind kind) {
  for (const Keyword& k : kStatementWords)
    if (k.kind == kind) return &k;
  return nullptr;
}

// Reserved words that do not start statements.
const char* const kOtherWords[] = {"to", "step", "and", "or", "not"};

Stmt::Kind statementKeyword(const std::string& lower) {
  for (const Keyword& k : kStatementWords)
    if (lower == k.word) return k.kind;
  return Stmt::Blank;
}

// Reads tokens of one line, one grammar rule per member function.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : toks_(std::move(tokens)) {}

  // statement -> keyword-statement | NAME '=' expression | expression
  void statement(Stmt& out) {
    const Token& t = peek();
    out.column = t.column;
    if (t.kind == Tok::Name) {
      std::string word = lowered(t.text);
      Stmt::Kind k = statementKeyword(word);
      if (k != Stmt::Blank) {
        out.kind = k;
        ++pos_;
        keywordStatement(out, t);
        if (peek().kind != Tok::End) {
          if (k == Stmt::Else && peek().kind == Tok::Name && lowered(peek().text) == "if")
            throw SyntaxError{peek().column, "'else if' is written 'elseif'"};
          if (out.expr) throw SyntaxError{peek().column, "unexpected " + shown(peek())};
          throw SyntaxError{peek().column, "unexpected " + shown(peek()) + " after '" + word + "'"};
        }
        return;
      }
      if (toks_[pos_ + 1].kind == Tok::Op && toks_[pos_ + 1].text == "[" && store(out)) return;
      if (toks_[pos_ + 1].kind == Tok::Op && toks_[pos_ + 1].text == "=") {
        out.kind = Stmt::Assign;
        out.target = variableName("a variable");
        ++pos_;
        out.expr = expression();
        expectEnd();
        return;
      }
    }
    out.kind = Stmt::Eval;
    out.expr = expression();
    expectEnd();
  }

 private:
  // NAME '[' expression ']' { '[' expression ']' } '=' expression: stores
  // into an element; false (and nothing read) when the line is no store.
  bool store(Stmt& out) {
    size_t start = pos_;
    auto place = primary();
    if (place->kind != Expr::Index || !isOp("=")) {
      pos_ = start;
      depth_ = 0;
      operators_ = 0;
      return false;
    }
    auto e = node(Expr::Store, "=", place->column);
    ++pos_;
    e->args.push_back(std::move(place));
    e->args.push_back(expression());
    expectEnd();
    out.kind = Stmt::Eval;
    out.expr = std::move(e);
    return true;
  }

  const Token& peek() const { return toks_[pos_]; }
  bool isOp(const char* op) const { return peek().kind == Tok::Op && peek().text == op; }
  bool isWord(const char* word) const { return peek().kind == Tok::Name && lowered(peek().text) == word; }

  static std::string shown(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of line";
      case Tok::Name: return "name '" + t.text + "'";
      case Tok::Op: return "'" + t.text + "'";
      default: return "value " + t.text;
    }
  }

  void expectEnd() {
    if (peek().kind != Tok::End) throw SyntaxError{peek().column, "unexpected " + shown(peek())};
  }

  // Reads a name that a statement gives a value (what says what it names).
  VarRef variableName(const char* what) {
    const Token& t = peek();
    if (t.kind != Tok::Name)
      throw SyntaxError{t.column, std::string("expected the name of ") + what + ", found " + shown(t)};
    if (isReservedWord(lowered(t.text)))
      throw SyntaxError{t.column, "'" + t.text + "' is a reserved word and cannot name " + what};
    ++pos_;
    VarRef v;
    v.name = t.text;
    v.column = t.column;
    return v;
  }

  void expectOp(const char* op, const std::string& context) {
    if (!isOp(op))
      throw SyntaxError{peek().column, std::string("expected '") + op + "' " + context + ", found " + shown(peek())};
    ++pos_;
  }

  // The parts after a statement keyword.
  void keywordStatement(Stmt& out, const Token& keyword) {
    switch (out.kind) {
      case Stmt::If:
      case Stmt::ElseIf:
      case Stmt::While:
        if (peek().kind == Tok::End)
          throw SyntaxError{peek().column, "'" + lowered(keyword.text) + "' needs a condition"};
        out.expr = expression();
        break;
      case Stmt::For:
        // for each NAME in expression: limit stays null
        if (isWord("each") && toks_[pos_ + 1].kind == Tok::Name) {
          ++pos_;
          out.target = variableName("the loop variable");
          if (!isWord("in")) throw SyntaxError{peek().column, "expected 'in' after 'for each " + out.target.name + "', found " + shown(peek())};
          ++pos_;
          out.expr = expression();
          break;
        }
        // for NAME '=' expression 'to' expression ['step' expression]
        out.target = variableName("the loop variable");
        if (isWord("in")) throw SyntaxError{peek().column, "a loop over a list or a map is written 'for each " + out.target.name + " in ...'"};
        expectOp("=", "after the loop variable");
        out.expr = expression();
        if (!isWord("to")) throw SyntaxError{peek().column, "expected 'to' in the for line, found " + shown(peek())};
        ++pos_;
        out.limit = expression();
        if (isWord("step")) {
          ++pos_;
          out.step = expression();
        }
        break;
      case Stmt::Return:
        if (peek().kind != Tok::End) out.expr = expression();
        break;
      case Stmt::Function: {
        // function NAME '(' [NAME {',' NAME}] ')'
        out.target = variableName("a function");
        expectOp("(", "after the function's name");
        if (!isOp(")")) {
          for (;;) {
            VarRef p = variableName("a parameter");
            for (const VarRef& q : out.names)
              if (lowered(q.name) == lowered(p.name))
                throw SyntaxError{p.column, "parameter '" + p.name + "' is named twice"};
            out.names.push_back(p);
            if (isOp(")")) break;
            expectOp(",", "or ')' after a parameter");
          }
        }
        ++pos_;
        break;
      }
      case Stmt::Global:
        // global NAME {',' NAME}
        for (;;) {
          out.names.push_back(variableName("a global variable"));
          if (peek().kind == Tok::End) break;
          expectOp(",", "between the names of 'global'");
        }
        break;
      default:
        break;  // else, endif, endwhile, endfor, endfunction, break, continue: nothing follows
    }
  }

  static std::unique_ptr<Expr> node(Expr::Kind kind, std::string name, int column) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->name = std::move(name);
    e->column = column;
    return e;
  }

  // The binary operator at the next token (a symbol, or 'and'/'or'), or null.
  const OpRow* binaryHere() const {
    const Token& t = peek();
    // "=" has no row in the operator table, so it yields null and ends the climb, which lets
    // expression() report it.
    if (t.kind == Tok::Op) return findBinary(t.text);
    if (t.kind == Tok::Name) {
      std::string w = lowered(t.text);
      if (w == "and" || w == "or") return findBinary(w);
    }
    return nullptr;
  }

  // expression -> climb(or-level), and never a '=' after it
  std::unique_ptr<Expr> expression() {
    auto e = climb(kLevelOr);
    // Parenthesized expressions and call arguments come through here as well, so f(a = 1) gets
    // this message too.
    if (isOp("=")) throw SyntaxError{peek().column, "'=' assigns only at the start of a line; compare with '=='"};
    return e;
  }

  // climb(m) -> ['not' climb(not-level) | unary] { OP climb(level(OP) + 1) } for operators of level m or more
  std::unique_ptr<Expr> climb(int minLevel) {
    std::unique_ptr<Expr> left;
    if (minLevel <= kLevelNot && isWord("not")) {
      enter();
      const Token& t = toks_[pos_++];
      left = node(Expr::Prefix, "not", t.column);
      left->op = Op::Not;
      left->args.push_back(climb(kLevelNot));
      --depth_;
    } else {
      left = unary();
    }
    for (const OpRow* row; (row = binaryHere()) && row->level >= minLevel;) {
      if (++operators_ > kMaxOperators)
        throw SyntaxError{peek().column, "expression too long: more than " + std::to_string(kMaxOperators) + " operators"};
      const Token& t = toks_[pos_++];
      auto e = node(row->op == Op::And || row->op == Op::Or ? Expr::Logical : Expr::Binary, t.text, t.column);
      e->op = row->op;
      e->args.push_back(std::move(left));
      size_t rightStart = pos_;
      e->args.push_back(climb(row->level + 1));
      if (row->level == kLevelCompare) rejectBareJoin(rightStart, pos_, t);
      left = std::move(e);
    }
    return left;
  }

  // A ':' outside parentheses on the right of a comparison joins before the
  // comparison compares: `StrLen(t) > 0 : ", error"` compares with the text
  // "0, error". Nearly always a misreading, so it is refused; either meaning
  // is written with parentheses. (A join on the left, `"n" : 1 == "n1"`,
  // reads as it is written and stays.)
  void rejectBareJoin(size_t from, size_t to, const Token& comparison) {
    int depth = 0;
    for (size_t i = from; i < to; ++i) {
      const Token& k = toks_[i];
      if (k.kind != Tok::Op) continue;
      if (k.text == "(" || k.text == "[" || k.text == "{") ++depth;
      else if (k.text == ")" || k.text == "]" || k.text == "}") --depth;
      else if (depth == 0 && k.text == ":")
        throw SyntaxError{k.column, "':' joins before '" + comparison.text + "' compares, so this compares with a joined text; "
                          "write (a " + comparison.text + " b) : c to join the comparison's result, or (a : b) " +
                          comparison.text + " c to compare the joined text"};
    }
  }

  // Every nesting passes through here; a limit keeps the stack bounded.
  void enter() {
    // Even a plain value counts as one nesting while it is read: a value inside 99 parentheses
    // reaches depth 100 and passes, one inside 100 throws.
    if (++depth_ > kMaxDepth) throw SyntaxError{peek().column, "expression nested too deeply"};
  }

  // unary -> ('-' | '+' | '~') unary | primary
  std::unique_ptr<Expr> unary() {
    enter();
    std::unique_ptr<Expr> e;
    const OpRow* row = peek().kind == Tok::Op ? findPrefix(peek().text) : nullptr;
    if (row) {
      const Token& t = toks_[pos_++];
      e = node(Expr::Prefix, t.text, t.column);
      e->op = row->op;
      // The operand is another unary, not a climb, so -a * b is (-a) * b, and prefixes may be
      // stacked as in -~a.
      e->args.push_back(unary());
    } else {
      e = primary();
    }
    --depth_;
    return e;
  }

  // primary -> atom { '[' expression ']' }
  std::unique_ptr<Expr> primary() {
    auto e = atom();
    while (isOp("[")) {
      enter();
      auto x = node(Expr::Index, "[", peek().column);
      int column = peek().column;
      ++pos_;
      x->args.push_back(std::move(e));
      x->args.push_back(expression());
      if (!isOp("]")) throw SyntaxError{peek().column, "expected ']' to close the '[' at column " + std::to_string(column) + ", found " + shown(peek())};
      ++pos_;
      e = std::move(x);
    }
    return e;
  }

  // The elements of a list literal, or the entries of a map literal (a key
  // is read above ':', so a key joined with ':' goes in parentheses).
  std::unique_ptr<Expr> literal(bool isMap) {
    const char* close = isMap ? "}" : "]";
    int column = peek().column;
    auto e = node(isMap ? Expr::Map : Expr::List, isMap ? "{" : "[", column);
    ++pos_;
    while (!isOp(close)) {
      if (isMap) {
        e->args.push_back(climb(kLevelConcat + 1));
        expectOp(":", "after a key of the map");
      }
      e->args.push_back(expression());
      if (isOp(close)) break;
      if (!isOp(","))
        throw SyntaxError{peek().column, std::string("expected ',' or '") + close + "' in the " + (isMap ? "map" : "list") +
                                             " opened at column " + std::to_string(column) + ", found " + shown(peek())};
      ++pos_;
      if (isOp(close)) throw SyntaxError{peek().column, std::string("expected a value after ',', found '") + close + "'"};
    }
    ++pos_;
    return e;
  }

  // atom -> INT | FLOAT | TEXT | NAME [ '(' [ expression { ',' expression } ] ')' ] | '(' expression ')'
  //       | '[' [ expression { ',' expression } ] ']' | '{' [ key ':' expression { ',' key ':' expression } ] '}'
  std::unique_ptr<Expr> atom() {
    if (isOp("[") || isOp("{")) return literal(isOp("{"));
    const Token& t = peek();
    if (t.kind == Tok::Int || t.kind == Tok::Float || t.kind == Tok::Text) {
      auto e = node(Expr::Literal, "", t.column);
      e->literal = t.value;
      ++pos_;
      return e;
    }
    if (t.kind == Tok::Name) {
      std::string w = lowered(t.text);
      if (w == "not") throw SyntaxError{t.column, "'not' binds loosely: write (not ...) here"};
      if (isReservedWord(w)) throw SyntaxError{t.column, "expected a value, found the reserved word '" + t.text + "'"};
      ++pos_;
      if (!isOp("(")) return node(Expr::Name, t.text, t.column);
      auto e = node(Expr::Call, t.text, t.column);
      ++pos_;
      if (!isOp(")")) {
        for (;;) {
          e->args.push_back(expression());
          if (isOp(")")) break;
          if (!isOp(",")) throw SyntaxError{peek().column, "expected ',' or ')' in the arguments of " + t.text + ", found " + shown(peek())};
          ++pos_;
        }
      }
      ++pos_;
      return e;
    }
    if (isOp("(")) {
      int column = t.column;
      ++pos_;
      auto e = expression();
      if (!isOp(")")) throw SyntaxError{peek().column, "expected ')' to close the '(' at column " + std::to_string(column) + ", found " + shown(peek())};
      ++pos_;
      return e;
    }
    throw SyntaxError{t.column, "expected a value, found " + shown(t)};
  }

  // The final Tok::End keeps peek() in range, because pos_ is advanced only past tokens already
  // known to be something else.
  std::vector<Token> toks_;  // the line's tokens, ending with Tok::End
  size_t pos_ = 0;           // index of the next token
  int depth_ = 0;            // nestings entered and not yet left
  int operators_ = 0;        // binary operators read so far
};

}  // namespace

void parseLine(const std::string& text, int line, Stmt& out) {
  out.line = line;
  std::vector<Token> tokens = tokenize(text);
  if (tokens.size() == 1) {
    out.kind = Stmt::Blank;
    return;
  }
  Parser(std::move(tokens)).statement(out);
}

Stmt::Kind leadingKeyword(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t start = i;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
  Stmt::Kind k = statementKeyword(lowered(text.substr(start, i - start)));
  return blockPartner(k) != Stmt::Blank ? k : Stmt::Blank;
}

int blockDelta(Stmt::Kind kind) {
  const Keyword* k = keywordOf(kind);
  return k ? k->delta : 0;
}

Stmt::Kind blockPartner(Stmt::Kind kind) {
  const Keyword* k = keywordOf(kind);
  return k ? k->partner : Stmt::Blank;
}

bool isReservedWord(const std::string& lowerName) {
  if (statementKeyword(lowerName) != Stmt::Blank) return true;
  for (const char* w : kOtherWords)
    if (lowerName == w) return true;
  return false;
}

const char* keywordText(Stmt::Kind kind) {
  const Keyword* k = keywordOf(kind);
  return k ? k->word : "?";
}
