// Lists and maps, values of kxrun's script language. They are values like
// texts: assigning one, passing it to a function or keeping it in another
// gives a copy. The copy is made only when one of the holders is written
// (the elements are shared until then), so passing a list of a million
// elements costs no more than passing a number.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>
#include "value.h"

class Interpreter;
struct Builtin;
struct Expr;

// The most elements a list or entries a map holds, and how deep lists and
// maps nest in one another (walks over a value recurse that deep).
constexpr size_t kMaxElements = 4 * 1024 * 1024;
constexpr int kMaxNesting = 100;

// The elements of a list, or the entries of a map in insertion order.
struct Collection {
  std::vector<Value> items;  // a list's elements; a map's values
  std::vector<Value> keys;   // a map's keys, as first given; parallel to items
  std::unordered_map<std::string, uint32_t> index;  // a map: key text -> position
  int depth = 1;             // nesting of this value: 1 + that of its deepest element (an upper bound)
};

// A new list of those elements, and a new empty map.
Value makeList(std::vector<Value> items);
Value makeMap();

// Evaluation of the new forms (Expr::List, Map, Index, Store).
Value evalList(Interpreter& in, const Expr& e);
Value evalMap(Interpreter& in, const Expr& e);
Value evalIndex(Interpreter& in, const Expr& e);
// Stores the value at the place a[i]... (args[0]) = value (args[1]); no value.
Value evalStore(Interpreter& in, const Expr& e);

// The elements that `for each` walks: a list's elements, a map's keys.
const std::vector<Value>& eachOf(const Value& v);

// Printing, messages and ==: the literal that makes the value (texts in
// double quotes), "list of 3 elements", and equality element by element.
std::string collectionText(const Value& v);
std::string describeCollection(const Value& v);
bool sameValues(const Value& a, const Value& b);

// The host functions Len, Append, Remove, Has and Keys: a table of count rows.
const Builtin* collectionBuiltins(size_t& count);

// Why a call of a host function cannot be so written (Append and Remove
// take a variable or an element of one first), or null.
const char* placeProblem(const Expr& call);
