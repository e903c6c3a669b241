// kxStatePush and kxStatePop: the identifier count and the heap use saved
// and given back, newest first.
#include "type_commands.h"
#include "../base/errors.h"
#include "ident.h"

int kxStatePush(const CommandCall& call) {
  TypesState* inst = typesOf(call);
  if (int rc = requireHeap(inst)) return rc;
  StateStack& states = inst->states;
  if (states.depth >= MAX_STATES) return ERR_STATES_FULL;
  states.identCount[states.depth] = inst->identCount;
  states.heapUsed[states.depth] = inst->heapUsed;
  ++states.depth;
  setIntResult(call.result, 1);
  return 0;
}

// Pops the latest state. A definition in progress would be left linked to
// forgotten entries, so the pop is refused while one runs. A saved state may
// describe a heap that was destroyed since: a pop then never raises the
// counts, so no empty or stale slot and no unused heap byte comes to life.
int kxStatePop(const CommandCall& call) {
  TypesState* inst = typesOf(call);
  if (int rc = requireHeap(inst)) return rc;
  StateStack& states = inst->states;
  if (states.depth <= 0) return ERR_NO_STATES;
  if (inst->def.entry) return ERR_DEF_IN_PROGRESS;
  --states.depth;
  int32_t count = states.identCount[states.depth];
  int32_t used = states.heapUsed[states.depth];
  int32_t before = inst->identCount;
  if (count < inst->identCount) inst->identCount = count;
  if (used < inst->heapUsed) inst->heapUsed = used;
  forgetEntries(inst, before);
  raiseGeneration(inst);
  setIntResult(call.result, 1);
  return 0;
}
