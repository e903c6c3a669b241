// Every block of the extender comes from the system's global allocator,
// zero-filled, and is owned by the instance that asked for it.
#pragma once
#include <cstdint>

void* kxAlloc(uint32_t size);                   // zero-filled; null on failure
void* kxRealloc(void* block, uint32_t newSize); // grown bytes zero; null on failure, block kept
void* kxFree(void* block);                      // null on success, as GlobalFree returns
