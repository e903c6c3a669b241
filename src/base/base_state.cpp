// The heap block and the per-call result block of an instance.
#include "base_state.h"
#include "errors.h"
#include "memory.h"

// Overwrites heap without freeing it, so a block still held must go through releaseHeapBlock
// first.
bool createHeapBlock(BaseState* s, int32_t size) {
  s->heap = static_cast<uint8_t*>(kxAlloc(static_cast<uint32_t>(size)));
  if (!s->heap) return false;
  s->heapSize = size;
  s->heapUsed = 0;
  return true;
}

void releaseHeapBlock(BaseState* s) {
  if (s->heap) s->heap = static_cast<uint8_t*>(kxFree(s->heap));
  s->heapSize = 0;
  s->heapUsed = 0;
}

void freeCallTemp(BaseState* s) { s->callTemp = kxFree(s->callTemp); }

void* newCallTemp(BaseState* s, uint32_t n) {
  // Runs before the allocation, so text in the old block cannot be a source for the new one.
  clearCallTemp(s);
  s->callTemp = kxAlloc(n);
  return s->callTemp;
}

// The error codes and ignoreBadPointers keep their values.
void releaseBaseState(BaseState* s) {
  releaseHeapBlock(s);
  clearCallTemp(s);
}
