// What tests set inside an instance that no command can: kept apart from
// the product, which has no function for any of it.
#pragma once
#include <cstdint>
#include "host/instance.h"

// Puts the instance's generation at g, as if that many raises had been
// made: the way to meet the far end of the counter within a test.
inline void setGeneration(ExtenderInstance* inst, Generation g) { inst->generation = g; }

// A generation 2^32 raises past g: where a 32-bit counter would show g again.
inline Generation afterWrapOf32(Generation g) { return g + (Generation{1} << 32); }
