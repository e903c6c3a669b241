// The type test shared by the DLL call engine and the callback set-up: which
// values cross a call as one register-sized slot or an x87 value.
#pragma once
#include <cstdint>
#include "../types/ident_entry.h"

// Whether a type of this size may be a return value, a callback parameter or
// a callback return value; *floating (may be null) is set when accepted.
bool checkPassableType(const IdentEntry* type, uint32_t size, bool* floating);
