// kxCBAutoDllCall: a stdcall DLL call whose callbacks the extender answers
// itself through the callback context.
#include "callback_items.h"
#include "dll_guard.h"
#include "call_commands.h"
#include "../base/errors.h"

// kxCBAutoDllCall(module, return variable, procedure, parameter structure,
//                 callback return variable, callback parameter structure,
//                 cbitems handle, maximum calls)
int kxCBAutoDllCall(const CommandCall& call) {
  CallsState* inst = callsOf(call);
  if (int rc = requireHeap(inst)) return rc;
  CbItemsBlock* block = cbBlockOf(inst, call.args[6].intValue);
  if (!block) return ERR_BAD_CB_HANDLE;
  HMODULE module, loadedHere;
  if (int rc = openModule(call.args[0].stringValue, &module, &loadedHere)) return rc;
  int32_t callsMade = 0;
  const char* cbReturnRef = call.args[4].stringValue ? call.args[4].stringValue : "";
  DllCallRequest request{inst,        module,
                         call.args[1].stringValue, call.args[2].stringValue,
                         call.args[3].stringValue, cbReturnRef,
                         call.args[5].stringValue, block,
                         call.args[7].intValue,    &callsMade,
                         1};
  if (int rc = runGuarded(request, loadedHere, true)) return rc;
  setIntResult(call.result, callsMade);
  return 0;
}
