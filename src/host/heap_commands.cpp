// kxHeapCreate and kxHeapDestroy: the heap, the identifier table and what
// belongs to them, made and released together.
#include "commands.h"
#include "../base/errors.h"
#include "../calls/callback_items.h"
#include "../types/types_setup.h"
#include "instance.h"

void releaseHeap(ExtenderInstance* inst) {
  releaseHeapBlock(inst);
  releaseIdentTable(inst);
  releaseCbItemBlocks(inst);
}

// kxHeapCreate([heap size [, identifier capacity]])
int kxHeapCreate(const CommandCall& call) {
  ExtenderInstance* inst = instanceOf(call);
  if (inst->heap) return ERR_HEAP_EXISTS;
  int32_t heapSize = DEFAULT_HEAP_SIZE;
  if (hasArg(call, 0)) heapSize = call.args[0].intValue < MIN_HEAP_SIZE ? MIN_HEAP_SIZE
                                                                        : call.args[0].intValue;
  int32_t capacity = DEFAULT_IDENT_CAPACITY;
  if (hasArg(call, 1)) {
    capacity = call.args[1].intValue;
    if (capacity < MIN_IDENT_CAPACITY) capacity = MIN_IDENT_CAPACITY;
    if (capacity > MAX_IDENT_CAPACITY) capacity = MAX_IDENT_CAPACITY;
  }
  // Either both blocks exist afterwards or neither does.
  if (!createHeapBlock(inst, heapSize)) return ERR_HEAP_FULL;
  if (!createIdentTable(inst, capacity)) {
    releaseHeapBlock(inst);
    return ERR_TABLE_FULL;
  }
  setIntResult(call.result, 1);
  return 0;
}

int kxHeapDestroy(const CommandCall& call) {
  ExtenderInstance* inst = instanceOf(call);
  if (int rc = requireHeap(inst)) return rc;
  releaseHeap(inst);
  setIntResult(call.result, 1);
  return 0;
}
