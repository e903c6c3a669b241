// The types layer's part of an instance made and released: the work area,
// and the identifier table of a heap with its name index and built-in types.
#pragma once
#include <cstdint>
#include "types_state.h"

// Sets up the layer's part of a new instance (work area, packing 8); false
// when the system has no memory.
bool initTypesState(TypesState* s);

// Gives the heap its identifier table of capacity entries with its name
// index and the built-in types; false (and no table) without memory.
bool createIdentTable(TypesState* s, int32_t capacity);

// Frees the identifier table and its index; the counts become 0.
void releaseIdentTable(TypesState* s);

// Frees everything the layer owns.
void releaseTypesState(TypesState* s);
