// The 40 built-in types, registered in this order whenever a heap is made.
#pragma once
#include "types_state.h"

// Registers the built-in types in their fixed order in an empty table; sets
// charEntry and lpstrEntry.
void registerBuiltinTypes(TypesState* inst);
