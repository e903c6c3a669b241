// The number every kept entry is stamped with. 64 bits, so that it never
// comes back to a value an entry was kept at: at a raise a nanosecond it
// would take centuries to wrap. 0 marks an empty entry; an instance starts
// at 1 and only counts up.
#pragma once
#include <cstdint>

using Generation = uint64_t;
