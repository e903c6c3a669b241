// The test hooks of test_hooks.h, made of the library's own routines.
#include "test_hooks.h"
#include "calls/callback.h"
#include "calls/dll_call.h"

int runGuardedBody(GuardedBody body, void* arg, HMODULE loadedHere, bool acceptCallbackCode) {
  SlotMove move{0, 4, MOVE_BYTES};
  CallRun run{};
  run.proc = reinterpret_cast<uint32_t>(body);
  run.fields = reinterpret_cast<const uint8_t*>(&arg);
  run.areaBytes = 4;
  run.stdcallFlag = 0;
  run.moves = &move;
  run.moveCount = 1;
  GuardFrame frame = openGuard(loadedHere, acceptCallbackCode);
  int code = kxRunCall(&frame, &run);
  closeGuard(&frame);
  return code ? code : static_cast<int>(run.eax);
}

int setupCallback(ExtenderInstance* inst, const char* cbReturnRef, const char* cbParamsRef,
                  CbItemsBlock* cbItems, int32_t maxCalls, CallbackContext** out) {
  *out = nullptr;
  CallbackTargets targets;
  if (int rc = resolveCallbackTargets(inst, cbReturnRef, cbParamsRef, &targets)) return rc;
  return openCallback(inst, targets, cbItems, maxCalls, out);
}
