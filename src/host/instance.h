// The per-instance record that control call -1 creates and -3 destroys: the
// records of every layer, and the memory blocks that scripts allocate.
#pragma once
#include <cstdint>
#include "../calls/calls_state.h"

struct ExtenderInstance : CallsState {
  void* memBlocks[MAX_MEM_BLOCKS];  // blocks of kxMemAlloc, null when free
};

// The whole instance a command runs on.
inline ExtenderInstance* instanceOf(const CommandCall& call) {
  return static_cast<ExtenderInstance*>(call.inst);
}

// Releases the heap, the identifier table and the callback-item blocks, as
// kxHeapDestroy and control call -3 do.
void releaseHeap(ExtenderInstance* inst);
