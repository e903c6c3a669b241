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

// Test hook: from now on every block comes from the reserved region [base,
// base + size), each on pages of its own with an uncommitted page behind it,
// and the same requests get the same addresses; null goes back to the
// system's allocator. The previous region's pages are decommitted; blocks
// of the system's allocator may still be freed. Only tests that run the
// library's code in their own program set it.
void kxUseArena(void* base, uint32_t size);
