// A prepared call without a callback, made by the one guarded routine
// (prepared_call.S): the slots gathered or laid out, the call, its result.
#include "prepared_run.h"
#include "dll_guard.h"
#include "prepared_call.h"
#include "../base/probe.h"

int runPreparedCall(CallsState* inst, const PreparedCall& p) {
  PreparedRun run;
  run.call.procAddress = reinterpret_cast<uint32_t>(p.proc);
  run.call.areaBytes = p.areaBytes;
  run.call.stdcallFlag = p.stdcallFlag ? 1 : 0;
  uint32_t area[PREPARED_AREA_SLOTS];
  if (p.wordsOnly) {  // the routine reads the words from the structure itself
    run.call.area = reinterpret_cast<const uint32_t*>(p.paramsAddress);
    run.moves = p.moves;
    run.moveCount = p.moveCount;
  } else {
    const auto* base = reinterpret_cast<const uint8_t*>(p.paramsAddress);
    uint32_t* slot = area;
    for (int32_t i = 0; i < p.moveCount; ++i) slot = placeMove(p.moves[i], base, slot, 0, 0);
    run.call.area = area;
    run.moves = nullptr;
    run.moveCount = 0;
  }
  if (int rc = runPreparedGuarded(&run)) return rc;
  inst->dllLastError = static_cast<int32_t>(run.lastError);
  bool dropped = false;
  if (int rc = storeCallResult(inst, run.call, p.result, &dropped)) return rc;
  if (dropped) badPointer(inst);
  return 0;
}
