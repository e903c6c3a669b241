// The global-allocator wrappers.
#include "memory.h"
#include <windows.h>

void* kxAlloc(uint32_t size) { return GlobalAlloc(GPTR, size); }

void* kxRealloc(void* block, uint32_t newSize) {
  return GlobalReAlloc(block, newSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
}

void* kxFree(void* block) { return GlobalFree(block); }
