// Life of the heap and the identifier table, and the per-call result block.
#include "instance.h"
#include "../calls/callback_release.h"
#include "../types/ident.h"
#include "../types/ident_index.h"
#include "commands.h"
#include "../base/errors.h"
#include "../base/memory.h"

int requireHeap(const ExtenderInstance* inst) { return inst->heap ? 0 : ERR_NO_HEAP; }

void clearCallTemp(ExtenderInstance* inst) {
  if (inst->callTemp) inst->callTemp = kxFree(inst->callTemp);
}

void* newCallTemp(ExtenderInstance* inst, uint32_t n) {
  clearCallTemp(inst);
  inst->callTemp = kxAlloc(n);
  return inst->callTemp;
}

void releaseHeap(ExtenderInstance* inst) {
  if (inst->heap) inst->heap = static_cast<uint8_t*>(kxFree(inst->heap));
  inst->heapSize = 0;
  inst->heapUsed = 0;
  if (inst->identTable) inst->identTable = static_cast<IdentEntry*>(kxFree(inst->identTable));
  inst->identCapacity = 0;
  inst->identCount = 0;
  freeIdentIndex(inst);
  for (int i = 0; i < MAX_CB_BLOCKS; ++i) releaseCbItemsBlock(inst, i);
}

// kxHeapCreate([heap size [, identifier capacity]])
int kxHeapCreate(const CommandCall& call) {
  ExtenderInstance* inst = call.inst;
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
  auto* heap = static_cast<uint8_t*>(kxAlloc(static_cast<uint32_t>(heapSize)));
  if (!heap) return ERR_HEAP_FULL;
  auto* table = static_cast<IdentEntry*>(kxAlloc(static_cast<uint32_t>(capacity) * sizeof(IdentEntry)));
  if (!table) {
    kxFree(heap);
    return ERR_TABLE_FULL;
  }
  inst->heap = heap;
  inst->heapSize = heapSize;
  inst->heapUsed = 0;
  inst->identTable = table;
  inst->identCapacity = capacity;
  inst->identCount = 0;
  inst->defEntry = nullptr;
  createIdentIndex(inst);
  registerBuiltinTypes(inst);
  setIntResult(call.result, 1);
  return 0;
}

int kxHeapDestroy(const CommandCall& call) {
  if (int rc = requireHeap(call.inst)) return rc;
  releaseHeap(call.inst);
  setIntResult(call.result, 1);
  return 0;
}

int kxStatePush(const CommandCall& call) {
  ExtenderInstance* inst = call.inst;
  if (int rc = requireHeap(inst)) return rc;
  if (inst->stateDepth >= MAX_STATES) return ERR_STATES_FULL;
  inst->savedIdentCount[inst->stateDepth] = inst->identCount;
  inst->savedHeapUsed[inst->stateDepth] = inst->heapUsed;
  ++inst->stateDepth;
  setIntResult(call.result, 1);
  return 0;
}

// Pops the latest state. A definition in progress would be left linked to
// forgotten entries, so the pop is refused while one runs. A saved state may
// describe a heap that was destroyed since: a pop then never raises the
// counts, so no empty or stale slot and no unused heap byte comes to life.
int kxStatePop(const CommandCall& call) {
  ExtenderInstance* inst = call.inst;
  if (int rc = requireHeap(inst)) return rc;
  if (inst->stateDepth <= 0) return ERR_NO_STATES;
  if (inst->defEntry) return ERR_DEF_IN_PROGRESS;
  --inst->stateDepth;
  int32_t count = inst->savedIdentCount[inst->stateDepth];
  int32_t used = inst->savedHeapUsed[inst->stateDepth];
  if (count < inst->identCount) inst->identCount = count;
  if (used < inst->heapUsed) inst->heapUsed = used;
  forgetLinksAbove(inst);
  setIntResult(call.result, 1);
  return 0;
}
