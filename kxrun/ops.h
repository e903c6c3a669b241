// The operators of kxrun's script language, said once: their spellings, their
// binding levels and whether they also work on the integer shortcut. The
// parser reads binary operators from this table and the evaluator switches
// on the Op it stored; neither compares spellings again.
#pragma once
#include <cstdint>
#include <string>

enum class Op : uint8_t {
  // binary, loosest first
  Or, And,                       // logical, short-circuit
  Eq, Ne, Lt, Gt, Le, Ge,        // comparisons
  Concat,                        // ':' joins texts
  BitOr, BitXor, BitAnd,         // bitwise on 32 bits
  Shl, Shr,                      // shifts on 32 bits
  Add, Sub, Mul, Div, Mod,       // arithmetic
  // prefix
  Not, Neg, Plus, BitNot,
};

// Binding levels, loosest 1; every binary operator groups from the left.
enum : int {
  kLevelOr = 1,
  kLevelAnd = 2,
  kLevelNot = 3,        // the prefix 'not' takes a comparison or another 'not'
  kLevelCompare = 4,
  kLevelConcat = 5,
  kLevelBitOr = 6,
  kLevelBitXor = 7,
  kLevelBitAnd = 8,
  kLevelShift = 9,
  kLevelAdd = 10,
  kLevelMul = 11,
  kLevelPrefix = 12,    // '-', '+', '~' in front of a value
};

// One row of the operator table.
struct OpRow {
  const char* spelling;  // as written in scripts (words in lower case)
  Op op;                 // what the evaluator does
  int level;             // binding level; kLevelNot or kLevelPrefix for prefix operators
  bool prefix;           // written in front of one operand
};

// Returns the binary operator spelled so (an Op token, or a lower-case word
// such as "and"), or null.
const OpRow* findBinary(const std::string& spelling);

// Returns the prefix operator spelled so, or null.
const OpRow* findPrefix(const std::string& spelling);

// True for the operators the evaluator's integer shortcut computes directly.
bool isIntegerOp(Op op);
