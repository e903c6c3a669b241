// The syntax tree of kxrun's script language: expressions, statements in
// blocks, the script's functions and whole programs (one script file, or one
// interactive entry), and the symbols that programs of one interpreter share.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "ops.h"
#include "value.h"

struct Builtin;
struct Function;
struct Program;
class Extender;
struct ExtFunction;
struct NativeProc;

// A top-level variable of the script. It stays at one address for the
// interpreter's life, so the expressions that use it point to it directly.
struct Global {
  std::string name;  // as first written
  Value value;       // no value until the first assignment
  bool constant = false;  // a constant of the library: Use gives its value, nothing assigns it
};

// One node of an expression.
struct Expr {
  enum Kind : uint8_t {
    Literal,    // literal: its value
    Name,       // a variable name, before the checker binds it
    GlobalVar,  // global: the top-level variable
    LocalVar,   // slot: a parameter or local of the running function
    Call,       // name(args): bound to function or builtin, else looked up when run
    Prefix,     // op args[0]
    Binary,     // args[0] op args[1]
    Logical,    // args[0] and/or args[1], the right one only when needed
    List,       // [args...]: a list literal
    Map,        // {key: value, ...}: args are key, value, key, value...
    Index,      // args[0][args[1]]: an element of a list or a map
    Store,      // args[0] = args[1], where args[0] is an Index on a variable
  } kind = Literal;
  Op op = Op::Add;              // Prefix, Binary, Logical
  int column = 0;               // where the node starts
  int slot = 0;                 // LocalVar
  Global* global = nullptr;     // GlobalVar
  Value literal;                // Literal
  std::string name;             // names as written; operators as spelled
  std::vector<std::unique_ptr<Expr>> args;  // call arguments, operands
  const Function* function = nullptr;       // Call of a script function
  const Builtin* builtin = nullptr;         // Call of a host function
  // Call found when first run (a function of a later program, or of an
  // extender); kept while the interpreter's generation stays the same.
  mutable const Function* lateFunction = nullptr;
  mutable Extender* extender = nullptr;
  mutable const ExtFunction* extFunction = nullptr;
  mutable NativeProc* native = nullptr;  // a procedure of the library, after Use
  mutable unsigned generation = 0;
};

// A variable that a statement assigns: a function's slot or a global.
struct VarRef {
  std::string name;          // as written
  int column = 0;            // where it is written
  int slot = -1;             // a slot of the function, or -1
  Global* global = nullptr;  // the global, when slot is -1
};

struct Stmt;
using Block = std::vector<Stmt>;

// One statement: what the parser reads from one line, and the same record
// once the checker has nested it in its block. The block keywords are
// statements too: an opening one (if, while, for) gets the statements up
// to its end as its body, and an if its elseif and else statements, each
// with its own body, as branches.
struct Stmt {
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
  Kind keyword = Blank;                // Broken: the block keyword it starts with, or Blank
  int line = 0;                        // 1-based line in its file
  int column = 1;                      // where the statement or its keyword starts
  VarRef target;                       // Assign; For's variable; Function: its name
  std::unique_ptr<Expr> expr;          // Eval, Assign: the value; If, ElseIf, While: the condition;
                                       // For: the start; Return: the value or null
  std::unique_ptr<Expr> limit, step;   // For: the end value and the step (or null)
  std::vector<VarRef> names;           // Function: the parameters; Global: the names
  Block body;                          // If, ElseIf, Else, While, For: the statements it holds
  Block branches;                      // If: its ElseIf and Else statements, in order
};

// A function of the script.
struct Function {
  std::string name;                 // as written
  int line = 0;                     // line of its 'function' keyword
  const Program* program = nullptr; // the file it is written in
  int params = 0;                   // the first slots are its parameters
  int slots = 0;                    // parameters and locals
  Block body;
};

// One checked script file or interactive entry, ready to run.
struct Program {
  std::string file;                                  // the name in messages
  std::string path;                                  // where it was read from; empty for standard input
  Block top;                                         // top-level statements
  std::vector<std::unique_ptr<Function>> functions;  // defined here
};

// What the programs of one interpreter share: the top-level variables and
// the functions defined so far, by lower-case name.
struct Symbols {
  std::deque<Global> globals;                                  // addresses never move
  std::unordered_map<std::string, Global*> globalIndex;        // by lower-case name
  std::unordered_map<std::string, const Function*> functions;  // by lower-case name
  // Whether a name is a constant of the library; open allows reading the
  // index for the answer (set by the interpreter).
  std::function<bool(const std::string& name, bool open)> isConstant;
  // Whether an extender function or a procedure that Use made usable has
  // that lower-case name (set by the interpreter), for messages.
  std::function<bool(const std::string& lowerName)> isOtherFunction;

  // Returns the global of that name, adding it without a value if it is new.
  Global* global(const std::string& name);
  // Returns the function of that lower-case name, or null.
  const Function* function(const std::string& lowerName) const;
};

// Returns the text in lower case (names are compared that way).
std::string lowered(std::string s);
