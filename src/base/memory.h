// Every block of the extender comes from the system's global allocator,
// zero-filled, and is owned by the instance that asked for it.
#pragma once
#include <cstdint>

void* kxAlloc(uint32_t size);                   // zero-filled; null on failure
void* kxRealloc(void* block, uint32_t newSize); // grown bytes zero; null on failure, block kept
void* kxFree(void* block);                      // null on success, as GlobalFree returns

// Test hook: after `successes` more allocations (kxAlloc or kxRealloc) the
// next one fails, once; -1 (the start) means none fails. Only tests that run
// the library's code in their own program set it.
void kxFailAllocationAfter(int32_t successes);
