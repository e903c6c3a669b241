// The bottom layer's part of an instance: the variable heap, the result
// block of the running call, and the error and bad-pointer settings.
#pragma once
#include <cstdint>
#include "errors.h"

// Every layer's record extends the one below it (types, access, calls, and
// the instance on top), so a routine that takes a layer's record reaches
// that layer's state and the state below it, and nothing above.
struct BaseState {
  uint8_t* heap;              // the variable heap, null when absent
  int32_t heapSize;           // bytes in the heap
  int32_t heapUsed;           // bytes handed out to variables
  void* callTemp;             // result block freed after the completion call
  int32_t lastError;          // deferred code (713), read by kxLastError
  int32_t dllLastError;       // last system error after a DLL call or probe
  int32_t ignoreBadPointers;  // 1: a failed probe is tolerated
};

// Fails with ERR_NO_HEAP when the instance has no heap.
inline int requireHeap(const BaseState* s) { return s->heap ? 0 : ERR_NO_HEAP; }

// Gives the instance a zero-filled heap of size bytes, nothing used; false
// (and no heap) when the system has no memory.
bool createHeapBlock(BaseState* s, int32_t size);

// Frees the heap, if any; size and use become 0.
void releaseHeapBlock(BaseState* s);

// Frees callTemp and clears it.
void freeCallTemp(BaseState* s);

// Frees callTemp, if any, and clears it; after every call, so the test is inline.
inline void clearCallTemp(BaseState* s) {
  if (s->callTemp) freeCallTemp(s);
}

// Allocates a zero-filled block of n bytes that becomes callTemp (any
// previous one is freed first); null when the system has no memory.
void* newCallTemp(BaseState* s, uint32_t n);

// Frees everything the bottom layer owns.
void releaseBaseState(BaseState* s);
