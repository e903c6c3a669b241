// Type texts: a type name, alone or followed by "*" or by one dimension.
#pragma once
#include <cstdint>
#include "types_state.h"

struct TypeSpec {
  uint16_t kind;       // kind of the declared object
  uint16_t align;      // its alignment
  uint32_t size;       // its size in bytes
  IdentEntry* target;  // as an entry of that kind
  uint32_t handle;     // handle of the named type
  int32_t count;       // -1 pointer, 0 plain, n array of n
};

// Parses a type text, using the first 256 bytes of the work area for the
// name and the dimension. Returns 0 or an error code.
int parseTypeSpec(TypesState* inst, uint8_t* workArea, const char* text, TypeSpec* out);
