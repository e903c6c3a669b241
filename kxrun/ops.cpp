// The operator table of kxrun's script language (see ops.h).
#include "ops.h"

namespace {

// Ties each operator spelling to its Op and binding level for the parser. findBinary and
// findPrefix scan the same table through find, and the prefix flag keeps apart the spellings
// listed twice: "-" is Sub at level 10 as a binary operator and Neg at level 12 in front of an
// operand. Spellings are compared exactly, so words must arrive in lower case.
const OpRow kOps[] = {
    {"or", Op::Or, kLevelOr, false},
    {"and", Op::And, kLevelAnd, false},
    {"not", Op::Not, kLevelNot, true},
    {"==", Op::Eq, kLevelCompare, false},
    {"!=", Op::Ne, kLevelCompare, false},
    {"<>", Op::Ne, kLevelCompare, false},
    {"<", Op::Lt, kLevelCompare, false},
    {">", Op::Gt, kLevelCompare, false},
    {"<=", Op::Le, kLevelCompare, false},
    {">=", Op::Ge, kLevelCompare, false},
    {":", Op::Concat, kLevelConcat, false},
    {"|", Op::BitOr, kLevelBitOr, false},
    {"^", Op::BitXor, kLevelBitXor, false},
    {"&", Op::BitAnd, kLevelBitAnd, false},
    {"<<", Op::Shl, kLevelShift, false},
    {">>", Op::Shr, kLevelShift, false},
    {"+", Op::Add, kLevelAdd, false},
    {"-", Op::Sub, kLevelAdd, false},
    {"*", Op::Mul, kLevelMul, false},
    {"/", Op::Div, kLevelMul, false},
    {"%", Op::Mod, kLevelMul, false},
    {"-", Op::Neg, kLevelPrefix, true},
    {"+", Op::Plus, kLevelPrefix, true},
    {"~", Op::BitNot, kLevelPrefix, true},
};

const OpRow* find(const std::string& spelling, bool prefix) {
  for (const OpRow& row : kOps)
    if (row.prefix == prefix && spelling == row.spelling) return &row;
  return nullptr;
}

}  // namespace

const OpRow* findBinary(const std::string& spelling) { return find(spelling, false); }

const OpRow* findPrefix(const std::string& spelling) { return find(spelling, true); }

// Concat alone gives false; the logical and prefix operators count as integer operations too.
bool isIntegerOp(Op op) { return op != Op::Concat; }
