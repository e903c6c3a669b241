// The recursive-descent parser of kxrun's script language. Operators, from
// loosest to tightest: comparisons, ":" (join texts), + -, * /, unary -.
#include "parser.h"

namespace {

constexpr int kMaxDepth = 100;  // nesting of parentheses, calls and signs

// Reads tokens of one line, one grammar rule per member function.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : toks_(std::move(tokens)) {}

  // statement -> NAME '=' expr | expr
  void statement(Statement& out) {
    if (peek().kind == Tok::Name && toks_[pos_ + 1].kind == Tok::Op && toks_[pos_ + 1].text == "=") {
      out.target = peek().text;
      pos_ += 2;
    }
    out.expr = comparison();
    if (peek().kind != Tok::End) throw SyntaxError{peek().column, "unexpected " + shown(peek())};
  }

 private:
  const Token& peek() const { return toks_[pos_]; }
  bool isOp(const char* op) const { return peek().kind == Tok::Op && peek().text == op; }

  static std::string shown(const Token& t) {
    switch (t.kind) {
      case Tok::End: return "end of line";
      case Tok::Name: return "name '" + t.text + "'";
      case Tok::Op: return "'" + t.text + "'";
      default: return "value " + t.text;
    }
  }

  static std::unique_ptr<Expr> node(Expr::Kind kind, std::string name, int column) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->name = std::move(name);
    e->column = column;
    return e;
  }

  // Builds a binary node from an operator token and two operands.
  static std::unique_ptr<Expr> binary(const Token& op, std::unique_ptr<Expr> l, std::unique_ptr<Expr> r) {
    auto e = node(Expr::Binary, op.text, op.column);
    e->args.push_back(std::move(l));
    e->args.push_back(std::move(r));
    return e;
  }

  // comparison -> concat { ('==' | '!=' | '<>' | '<' | '>' | '<=' | '>=') concat }
  std::unique_ptr<Expr> comparison() {
    auto left = concat();
    while (isOp("==") || isOp("!=") || isOp("<>") || isOp("<") || isOp(">") || isOp("<=") || isOp(">=")) {
      Token op = toks_[pos_++];
      left = binary(op, std::move(left), concat());
    }
    if (isOp("=")) throw SyntaxError{peek().column, "'=' assigns only at the start of a line; compare with '=='"};
    return left;
  }

  // concat -> additive { ':' additive }
  std::unique_ptr<Expr> concat() {
    auto left = additive();
    while (isOp(":")) {
      Token op = toks_[pos_++];
      left = binary(op, std::move(left), additive());
    }
    return left;
  }

  // additive -> term { ('+' | '-') term }
  std::unique_ptr<Expr> additive() {
    auto left = term();
    while (isOp("+") || isOp("-")) {
      Token op = toks_[pos_++];
      left = binary(op, std::move(left), term());
    }
    return left;
  }

  // term -> unary { ('*' | '/') unary }
  std::unique_ptr<Expr> term() {
    auto left = unary();
    while (isOp("*") || isOp("/")) {
      Token op = toks_[pos_++];
      left = binary(op, std::move(left), unary());
    }
    return left;
  }

  // unary -> ('-' | '+') unary | primary
  std::unique_ptr<Expr> unary() {
    // Every nesting passes through here; a limit keeps the stack bounded.
    if (++depth_ > kMaxDepth) throw SyntaxError{peek().column, "expression nested too deeply"};
    auto e = signedPrimary();
    --depth_;
    return e;
  }

  // Reads the sign part of unary.
  std::unique_ptr<Expr> signedPrimary() {
    if (isOp("-") || isOp("+")) {
      Token op = toks_[pos_++];
      auto e = node(Expr::Unary, op.text, op.column);
      e->args.push_back(unary());
      return e;
    }
    return primary();
  }

  // primary -> INT | FLOAT | TEXT | NAME [ '(' [ comparison { ',' comparison } ] ')' ] | '(' comparison ')'
  std::unique_ptr<Expr> primary() {
    const Token& t = peek();
    if (t.kind == Tok::Int || t.kind == Tok::Float || t.kind == Tok::Text) {
      auto e = node(Expr::Literal, "", t.column);
      e->literal = t.value;
      ++pos_;
      return e;
    }
    if (t.kind == Tok::Name) {
      ++pos_;
      if (!isOp("(")) return node(Expr::Variable, t.text, t.column);
      auto e = node(Expr::Call, t.text, t.column);
      ++pos_;
      if (!isOp(")")) {
        for (;;) {
          e->args.push_back(comparison());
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
      auto e = comparison();
      if (!isOp(")")) throw SyntaxError{peek().column, "expected ')' to close the '(' at column " + std::to_string(column) + ", found " + shown(peek())};
      ++pos_;
      return e;
    }
    throw SyntaxError{t.column, "expected a value, found " + shown(t)};
  }

  std::vector<Token> toks_;  // the line's tokens, ending with Tok::End
  size_t pos_ = 0;           // index of the next token
  int depth_ = 0;            // unary rules entered and not yet left
};

}  // namespace

bool parseLine(const std::string& text, int line, Statement& out) {
  std::vector<Token> tokens = tokenize(text);
  if (tokens.size() == 1) return false;
  out.line = line;
  Parser(std::move(tokens)).statement(out);
  return true;
}
