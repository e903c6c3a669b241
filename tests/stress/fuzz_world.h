// The populated heap the randomized stress test works on: variables of
// every kind, structures with nested unions, pointers that are valid, null,
// dangling or lead into unmapped memory, arrays, and the vocabulary of
// names, literals and stale handles that generated inputs draw from.
#pragma once
#include <string>
#include <vector>
#include "stress_support.h"

struct FuzzWorld {
  std::vector<std::string> variables;  // names of the variables defined
  std::vector<std::string> fields;     // field names of the structures
  std::vector<std::string> paths;      // references that name real objects (or fail on purpose)
  std::vector<std::string> structs;    // variables and members of structure type
  std::vector<std::string> types;      // type names usable in type texts
  std::vector<std::string> literals;   // literals of real objects
  std::vector<uint32_t> handles;       // live handles
  std::vector<uint32_t> staleHandles;  // handles of entries forgotten by a pop
  uint32_t doubleOut = 0;              // owned room for kxtEnumDoubles' results
  bool ready = false;                  // false while the variable commands are missing

  // Creates the heap and everything in it; the previous heap, if any, is destroyed.
  void build(KexalHost& kx, int heapSize = 65536, int capacity = 2000);

  // The reference literal of a variable or of an address with a type name.
  std::string literalFor(KexalHost& kx, const std::string& reference, const char* type);
};

// Owned memory for texts the world's pointers point to, and the place each
// text lives; all inside KnownMemory::owned.
struct OwnedTexts {
  uint32_t hello;     // "hello"
  uint32_t long300;   // 300 characters and a terminator
  uint32_t noEnd;     // the last 16 bytes of the owned block, none of them zero
  static const OwnedTexts& get();
};
