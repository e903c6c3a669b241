// Storing a host value into typed memory, for every kind: scalars and texts
// through the conversion, structures and arrays from initialization lists or
// copies of the object a reference literal names.
#pragma once
#include <cstdint>
#include "access_state.h"

// A list inside a list, being stored.
struct NestedList {
  const char* resume;  // its first character after the "{"
  const char* end;     // set on success: the character after its "}"
  int depth;           // lists open around it, 1 for one inside the outermost
};

// Stores a host value into count bytes at address, described by entry.
// result (may be null) receives the stored value's host form. Memory that
// cannot be written is a bad pointer: nothing is written, and a range that
// goes bad while it is written answers the same. Returns 0 or an error code.
int storeValue(AccessState* inst, const IdentEntry* entry, uint32_t count,
               uint32_t address, const HostValue* value, HostValue* result);

// A structure, or an array whose elements are not characters.
inline bool isAggregate(const IdentEntry* e) {
  return e->kind == KIND_STRUCT ||
         (e->kind == KIND_ARRAY && !(e->target && e->target->kind == KIND_CHAR));
}
