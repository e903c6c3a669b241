// The global-allocator wrappers.
#include "memory.h"
#include <windows.h>

namespace {

int32_t gAllocationsBeforeFailure = -1;  // see kxFailAllocationAfter

// Whether the test hook makes this allocation fail.
bool injectedFailure() {
  if (gAllocationsBeforeFailure < 0) return false;
  return gAllocationsBeforeFailure-- == 0;
}

}  // namespace

void kxFailAllocationAfter(int32_t successes) { gAllocationsBeforeFailure = successes; }

void* kxAlloc(uint32_t size) { return injectedFailure() ? nullptr : GlobalAlloc(GPTR, size); }

void* kxRealloc(void* block, uint32_t newSize) {
  if (injectedFailure()) return nullptr;
  return GlobalReAlloc(block, newSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
}

void* kxFree(void* block) { return GlobalFree(block); }
