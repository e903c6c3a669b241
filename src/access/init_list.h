// Filling structures and non-character arrays: from an initialization list
// or by copying the object a reference literal names.
#pragma once
#include <cstdint>
#include "../host/instance.h"

// Stores an aggregate whose first count bytes passed the write probe. value
// is the host value (null for a nested list, which starts at listResume and
// reports the position behind its "}" through listEnd). result may be null.
int storeAggregate(ExtenderInstance* inst, const IdentEntry* entry, uint32_t count,
                   uint32_t address,
                   const HostValue* value, HostValue* result, const char* listResume,
                   const char** listEnd);

// A structure, or an array whose elements are not characters.
inline bool isAggregate(const IdentEntry* e) {
  return e->kind == KIND_STRUCT ||
         (e->kind == KIND_ARRAY && !(e->target && e->target->kind == KIND_CHAR));
}
