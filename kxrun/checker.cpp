// The checker of kxrun's script language (see checker.h): block structure
// first, with every open block on a stack, then the binding of names.
#include "checker.h"
#include <map>
#include "builtins.h"
#include "collections.h"
#include "hints.h"

namespace {

// A block that is open while the lines are read.
struct Open {
  Stmt::Kind kind;        // If, While, For or Function
  int line;               // where it opens
  int column;
  Block* block;           // where its statements go now
  // Null when the block's statements go to scratch, so that a later else adds no branch.
  Stmt* stmt = nullptr;   // If: the statement whose branches grow
  // Null for a function that was refused or whose line is broken; such a function gets no
  // FunctionScope.
  Function* function = nullptr;  // Function: the function
  bool sawElse = false;   // If: its else has come
  int elseLine = 0;
};

// Joins the parts of a message (one append each).
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  (s.append(parts), ...);
  return s;
}

// The names of one function: its slots and the globals it declares.
struct FunctionScope {
  Function* function;
  std::map<std::string, int> slots;            // lower-case name -> slot
  std::map<std::string, int> globals;          // lower-case name -> column of its declaration
  std::vector<const Stmt*> globalLines;        // its 'global' statements
  // Binding such a function could report false errors, for instance when the broken line was its
  // global declaration or the first assignment to a local.
  bool broken = false;                         // a line of it did not parse
};

class Checker {
 public:
  Checker(const std::string& file, const std::string& path, Symbols& symbols, std::vector<Diagnostic>& out)
      : symbols_(symbols), out_(out) {
    program_ = std::make_unique<Program>();
    program_->file = file;
    program_->path = path;
  }

  std::unique_ptr<Program> run(std::vector<Stmt>& lines) {
    for (const Stmt& l : lines)
      for (const Expr* e : {l.expr.get(), l.limit.get(), l.step.get()}) useInFile_ = useInFile_ || callsUse(e);
    declareFunctions(lines);
    for (Stmt& l : lines) place(l);
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
      error(it->line, it->column, cat(openText(*it), " has no ", quoted(keywordText(blockPartner(it->kind)))));
    // Names are bound even after mistakes in the structure, for their own
    // mistakes; a function with a line that did not parse is left out.
    for (FunctionScope& scope : scopes_)
      if (!scope.broken) bindFunction(scope);
    bindBlock(program_->top, nullptr);
    if (!out_.empty()) return nullptr;
    for (const auto& f : program_->functions) symbols_.functions[lowered(f->name)] = f.get();
    return std::move(program_);
  }

 private:
  void error(int line, int column, const std::string& message) { out_.push_back({line, column, message}); }

  // Whether an expression calls Use: then the library's constants count
  // as names here even before the index is read for other reasons.
  static bool callsUse(const Expr* e) {
    if (!e) return false;
    if (e->kind == Expr::Call && lowered(e->name) == "use") return true;
    for (const auto& a : e->args)
      if (callsUse(a.get())) return true;
    return false;
  }

  // Whether a name is a constant of the library: a global everywhere,
  // inside functions too, that nothing may assign.
  bool constant(const std::string& name) {
    if (!symbols_.isConstant) return false;
    auto it = constants_.find(name);
    if (it != constants_.end()) return it->second;
    bool yes = symbols_.isConstant(name, useInFile_);
    constants_.emplace(name, yes);
    return yes;
  }

  Global* globalOf(const std::string& name) {
    Global* g = symbols_.global(name);
    if (!g->constant && constant(name)) g->constant = true;
    return g;
  }

  // Creates every function of the file first, so calls may come before definitions.
  void declareFunctions(std::vector<Stmt>& lines) {
    for (Stmt& l : lines) {
      if (l.kind != Stmt::Function) continue;
      std::string key = lowered(l.target.name);
      if (findBuiltin(key)) {
        error(l.line, l.target.column, cat("'", l.target.name, "' is a host function; give the function another name"));
        continue;
      }
      const Function* earlier = symbols_.function(key);
      bool again = earlier && !program_->path.empty() && earlier->program->path == program_->path;  // the same file read again
      if (earlier && !again) {
        error(l.line, l.target.column, cat("function '", l.target.name, "' is defined already, at line ",
                                               std::to_string(earlier->line), " of ", earlier->program->file));
        continue;
      }
      auto it = declared_.find(key);
      if (it != declared_.end()) {
        error(l.line, l.target.column,
              cat("function '", l.target.name, "' is defined already, at line ", std::to_string(it->second->line)));
        continue;
      }
      auto f = std::make_unique<Function>();
      f->name = l.target.name;
      f->line = l.line;
      f->program = program_.get();
      f->params = static_cast<int>(l.names.size());
      declared_[key] = f.get();
      program_->functions.push_back(std::move(f));
    }
  }

  // Each call gives a fresh block, and growing the deque at its end leaves the earlier ones where
  // open_ points to them.
  Block* scratch() {
    scratch_.emplace_back();
    return &scratch_.back();
  }

  // The result is valid only until open_ or the block's owner changes, so callers fetch it anew
  // for each statement.
  Block& current() { return open_.empty() ? program_->top : *open_.back().block; }

  // The innermost open function, or null at the top level.
  Open* innermostFunction() {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
      if (it->kind == Stmt::Function) return &*it;
    return nullptr;
  }

  bool insideLoop() {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (it->kind == Stmt::While || it->kind == Stmt::For) return true;
      if (it->kind == Stmt::Function) return false;
    }
    return false;
  }

  static std::string quoted(const char* word) { return cat("'", word, "'"); }

  static std::string openText(const Open& o) {
    return cat("the ", quoted(keywordText(o.kind)), " of line ", std::to_string(o.line));
  }

  // Opens a block; one nested too deeply is an error, and its statements
  // go where nothing runs.
  void push(Open o, const Stmt& l) {
    int depth = 0;
    for (const Open& x : open_)
      if (x.kind != Stmt::Function) ++depth;
    if (o.kind != Stmt::Function && depth >= kMaxBlockDepth) {
      error(l.line, l.column, cat("blocks nested too deeply (at most ", std::to_string(kMaxBlockDepth), ")"));
      o.block = scratch();
      o.stmt = nullptr;
    }
    open_.push_back(o);
  }

  // Puts one statement into the block structure: it moves into the block
  // open now, and a block keyword opens, divides or closes a block.
  void place(Stmt& l) {
    Stmt::Kind k = l.kind == Stmt::Broken ? l.keyword : l.kind;
    bool broken = l.kind == Stmt::Broken;
    if (broken)
      if (Open* f = innermostFunction())
        if (f->function) scopeOf(f->function).broken = true;
    switch (k) {
      case Stmt::Blank:
      case Stmt::Broken:
        return;
      case Stmt::Eval:
      case Stmt::Assign:
        current().push_back(std::move(l));
        return;
      case Stmt::Break:
      case Stmt::Continue:
        if (!insideLoop()) {
          error(l.line, l.column, cat(quoted(keywordText(k)), " outside a loop"));
          return;
        }
        current().push_back(std::move(l));
        return;
      case Stmt::Return:
        if (!innermostFunction()) {
          error(l.line, l.column, "'return' outside a function (Exit ends the script)");
          return;
        }
        current().push_back(std::move(l));
        return;
      case Stmt::Global: {
        Open* f = innermostFunction();
        if (!f) {
          error(l.line, l.column, "'global' belongs in a function: top-level variables are global already");
          return;
        }
        if (f->function) scopeOf(f->function).globalLines.push_back(&l);
        return;
      }
      case Stmt::If:
      case Stmt::While:
      case Stmt::For: {
        if (broken) {
          push({k, l.line, l.column, scratch()}, l);
          return;
        }
        Open o{k, l.line, l.column, nullptr};
        current().push_back(std::move(l));
        Stmt* st = &current().back();
        o.block = &st->body;
        o.stmt = st;
        push(o, *st);
        return;
      }
      case Stmt::ElseIf:
      case Stmt::Else: {
        const char* word = keywordText(k);
        if (open_.empty() || open_.back().kind != blockPartner(k)) {
          if (open_.empty())
            error(l.line, l.column, cat(quoted(word), " without an open 'if'"));
          else
            error(l.line, l.column, cat(quoted(word), " inside ", openText(open_.back()), ", not in an 'if'"));
          return;
        }
        Open& o = open_.back();
        if (o.sawElse) {
          error(l.line, l.column, cat(k == Stmt::Else ? "a second 'else'" : "'elseif'", " after the 'else' of line ",
                                      std::to_string(o.elseLine)));
          return;
        }
        if (k == Stmt::Else) {
          o.sawElse = true;
          o.elseLine = l.line;
        }
        if (!o.stmt) return;
        o.stmt->branches.push_back(std::move(l));
        o.block = &o.stmt->branches.back().body;
        return;
      }
      case Stmt::Function: {
        if (!open_.empty()) {
          error(l.line, l.column, cat("a function is defined at the top level, not inside ", openText(open_.back())));
          push({k, l.line, l.column, scratch()}, l);
          return;
        }
        Function* f = broken ? nullptr : declared_[lowered(l.target.name)];
        if (!f || f->line != l.line) {  // broken, or refused by declareFunctions
          push({k, l.line, l.column, scratch()}, l);
          return;
        }
        Open o{k, l.line, l.column, &f->body};
        o.function = f;
        push(o, l);
        FunctionScope& scope = scopeOf(f);
        for (size_t i = 0; i < l.names.size(); ++i) {
          // A parameter would hide the constant, and assigning it would then pass.
          if (constant(l.names[i].name))
            error(l.line, l.names[i].column,
                  cat("'", l.names[i].name, "' is a constant of the library and cannot be a parameter of ", f->name));
          scope.slots[lowered(l.names[i].name)] = static_cast<int>(i);
        }
        return;
      }
      case Stmt::EndIf:
      case Stmt::EndWhile:
      case Stmt::EndFor:
      case Stmt::EndFunction:
        close(l, k);
        return;
    }
  }

  // Closes the innermost block with an end keyword, reporting blocks left open.
  void close(const Stmt& l, Stmt::Kind end) {
    Stmt::Kind opener = blockPartner(end);
    const char* word = keywordText(end);
    int match = -1;
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      if (open_[static_cast<size_t>(i)].kind == opener) {
        match = i;
        break;
      }
      if (open_[static_cast<size_t>(i)].kind == Stmt::Function) break;  // a block never closes outside its function
    }
    if (match < 0) {
      if (open_.empty())
        error(l.line, l.column, cat(quoted(word), " without an open ", quoted(keywordText(opener))));
      else
        error(l.line, l.column, cat(quoted(word), " cannot close ", openText(open_.back()), " (that needs ",
                                    quoted(keywordText(blockPartner(open_.back().kind))), ")"));
      return;
    }
    while (static_cast<int>(open_.size()) - 1 > match) {
      const Open& o = open_.back();
      error(o.line, o.column, cat(openText(o), " has no ", quoted(keywordText(blockPartner(o.kind))), " before the ",
                                  quoted(word), " of line ", std::to_string(l.line)));
      open_.pop_back();
    }
    open_.pop_back();
  }

  // Creates the scope on first use. The deque keeps earlier scopes in place, so references to them
  // survive the addition.
  FunctionScope& scopeOf(Function* f) {
    for (FunctionScope& s : scopes_)
      if (s.function == f) return s;
    scopes_.push_back({f, {}, {}, {}});
    return scopes_.back();
  }

  // Binds the names of one function: parameters, its globals, then locals.
  void bindFunction(FunctionScope& scope) {
    for (const Stmt* g : scope.globalLines)
      for (const VarRef& v : g->names) {
        std::string key = lowered(v.name);
        if (scope.slots.count(key) && scope.slots[key] < scope.function->params)
          error(g->line, v.column, cat("'", v.name, "' is a parameter of ", scope.function->name, " and cannot be global"));
        else
          scope.globals.emplace(key, v.column);
      }
    collectLocals(scope.function->body, scope);
    scope.function->slots = static_cast<int>(scope.slots.size());
    bindBlock(scope.function->body, &scope);
  }

  // Every variable a function assigns, and is not global, is a local.
  void collectLocals(const Block& b, FunctionScope& scope) {
    for (const Stmt& s : b) {
      if (s.kind == Stmt::Assign || s.kind == Stmt::For) {
        std::string key = lowered(s.target.name);
        if (!scope.globals.count(key) && !scope.slots.count(key) && !constant(s.target.name)) {
          int slot = static_cast<int>(scope.slots.size());
          scope.slots[key] = slot;
        }
      }
      collectLocals(s.body, scope);
      collectLocals(s.branches, scope);
    }
  }

  void bindTarget(VarRef& v, FunctionScope* scope) {
    if (scope) {
      std::string key = lowered(v.name);
      auto it = scope->slots.find(key);
      if (!scope->globals.count(key) && it != scope->slots.end()) {
        v.slot = it->second;
        return;
      }
    }
    v.global = globalOf(v.name);
  }

  void bindBlock(Block& b, FunctionScope* scope) {
    for (Stmt& s : b) {
      bindingLine_ = s.line;
      if (s.kind == Stmt::Assign || s.kind == Stmt::For) bindTarget(s.target, scope);
      bindExpr(s.expr.get(), scope);
      bindExpr(s.limit.get(), scope);
      bindExpr(s.step.get(), scope);
      bindBlock(s.body, scope);
      bindBlock(s.branches, scope);  // an if's elseif and else, each with its body
    }
  }

  // The message for a name a function neither has nor reaches: a function
  // written without its parentheses, a misspelt local, or a global.
  std::string unknownName(const std::string& name, const FunctionScope& scope) const {
    std::string key = lowered(name);
    if (findBuiltin(key) || declared_.count(key) || symbols_.function(key) ||
        (symbols_.isOtherFunction && symbols_.isOtherFunction(key)))
      return cat("'", name, "' is a function: call it with parentheses, ", name, "()");
    std::vector<std::string> near;
    for (const auto& slot : scope.slots) near.push_back(slot.first);
    std::string hint = didYouMean(name, near);
    if (!hint.empty()) return cat("'", name, "' is not a parameter or local variable of ", scope.function->name, hint);
    return cat("'", name, "' is not a parameter or local variable of ", scope.function->name, "; 'global ", name,
               "' in it reaches the top-level variable");
  }

  void bindExpr(Expr* e, FunctionScope* scope) {
    if (!e) return;
    if (e->kind == Expr::Name) {
      std::string key = lowered(e->name);
      if (scope && !scope->globals.count(key)) {
        auto it = scope->slots.find(key);
        if (it == scope->slots.end() && constant(e->name)) {
          e->kind = Expr::GlobalVar;
          e->global = globalOf(e->name);
          return;
        }
        if (it == scope->slots.end()) {
          error(bindingLine_, e->column, unknownName(e->name, *scope));
          return;
        }
        e->kind = Expr::LocalVar;
        e->slot = it->second;
        return;
      }
      e->kind = Expr::GlobalVar;
      e->global = globalOf(e->name);
      return;
    }
    if (e->kind == Expr::Call) {
      std::string key = lowered(e->name);
      auto it = declared_.find(key);
      if (it != declared_.end()) e->function = it->second;
      else if (const Function* f = symbols_.function(key)) e->function = f;
      else e->builtin = findBuiltin(key);
      if (const char* problem = placeProblem(*e)) error(bindingLine_, e->column, cat(e->name, " ", problem));
    }
    for (auto& a : e->args) bindExpr(a.get(), scope);
  }

  Symbols& symbols_;
  std::vector<Diagnostic>& out_;
  std::unique_ptr<Program> program_;
  std::map<std::string, Function*> declared_;  // this file's functions by lower-case name
  std::vector<Open> open_;                      // blocks open at the line being placed
  std::deque<FunctionScope> scopes_;            // one per function, in order
  std::deque<Block> scratch_;                   // blocks that cannot run anyway (addresses stay)
  int bindingLine_ = 0;                         // line of the statement being bound
  bool useInFile_ = false;                      // a line calls Use
  std::map<std::string, bool> constants_;       // names asked of the library
};

}  // namespace

std::unique_ptr<Program> checkProgram(const std::string& file, const std::string& path, std::vector<Stmt>& lines,
                                      Symbols& symbols, std::vector<Diagnostic>& diagnostics) {
  Checker c(file, path, symbols, diagnostics);
  return c.run(lines);
}
