// kxDllCall and kxDllCallC: a procedure of a DLL called with a parameter
// structure, in the stdcall or the cdecl convention.
#include "dll_guard.h"
#include "call_commands.h"
#include "../base/errors.h"

namespace {

// The text of argument i, or the empty text when it is none.
const char* textArg(const CommandCall& call, int i) {
  const HostValue& v = call.args[i];
  return (v.typeFlags & VALUE_TEXT) && v.stringValue ? v.stringValue : "";
}

// kxDllCall / kxDllCallC(module, return variable, procedure, parameters)
int dllCallCommand(const CommandCall& call, int stdcallFlag) {
  CallsState* inst = callsOf(call);
  int code = requireHeap(inst);
  if (code) return code;
  HMODULE module, loadedHere;
  code = openModule(textArg(call, 0), &module, &loadedHere);
  if (code) return code;
  DllCallRequest request{inst, module, textArg(call, 1), textArg(call, 2),
                         textArg(call, 3), nullptr, nullptr, nullptr, 0, nullptr, stdcallFlag};
  code = runGuarded(request, loadedHere, false);
  if (code) return code;
  setIntResult(call.result, 1);
  return 0;
}

}  // namespace

int kxDllCall(const CommandCall& call) { return dllCallCommand(call, 1); }

int kxDllCallC(const CommandCall& call) { return dllCallCommand(call, 0); }
