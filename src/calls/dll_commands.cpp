// The DLL-call commands: kxDllCall and kxDllCallC call a procedure with a
// parameter structure in the stdcall or the cdecl convention;
// kxCBAutoDllCall makes a stdcall call whose callbacks the extender answers
// itself. All three name the module the same way.
#include "call_commands.h"
#include "callback_items.h"
#include "dll_call.h"
#include "../base/errors.h"
#include "../base/numtext.h"
#include "../base/text.h"

int openModule(const char* ref, HMODULE* module, HMODULE* loadedHere) {
  *module = nullptr;
  *loadedHere = nullptr;
  if (isBlank(ref)) return ERR_BAD_DLL_HANDLE;
  if (ref[0] == '?') {
    int32_t handle;
    if (readInteger(ref + 1, &handle) != 0) return ERR_BAD_DLL_HANDLE;
    *module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    return 0;
  }
  HMODULE loaded = LoadLibraryA(ref);
  if (!loaded) return ERR_BAD_DLL_HANDLE;
  *module = loaded;
  *loadedHere = loaded;
  return 0;
}

namespace {

// openModule, with the latest "?" reference's reading kept.
int openModuleOf(CallsState* inst, const char* ref, HMODULE* module, HMODULE* loadedHere) {
  constexpr int kMax = sizeof(ModuleRefEntry::text) - 1;
  bool kept = !inst->cachesOff && ref && ref[0] == '?';
  if (kept)
    if (const ModuleRefEntry* e = inst->moduleRef.find(
            inst->generation, [ref](const ModuleRefEntry& k) { return sameName(k.text, ref); })) {
      *module = e->module;
      *loadedHere = nullptr;
      return 0;
    }
  if (int rc = openModule(ref, module, loadedHere)) return rc;
  int n = 0;
  while (kept && n <= kMax && ref[n]) ++n;
  if (kept && n <= kMax) {
    ModuleRefEntry& e = inst->moduleRef.replaceOldest(inst->generation);
    for (int i = 0; i <= n; ++i) e.text[i] = ref[i];
    e.module = *module;
  }
  return 0;
}

// kxDllCall / kxDllCallC(module, return variable, procedure, parameters)
int dllCallCommand(const CommandCall& call, int stdcallFlag) {
  CallsState* inst = callsOf(call);
  if (int rc = requireHeap(inst)) return rc;
  HMODULE module, loadedHere;
  if (int rc = openModuleOf(inst, argText(call, 0), &module, &loadedHere)) return rc;
  DllCallRequest request{.inst = inst,
                         .module = module,
                         .returnRef = argText(call, 1),
                         .procName = argText(call, 2),
                         .paramsRef = argText(call, 3),
                         .stdcallFlag = stdcallFlag};
  if (int rc = callDll(request, loadedHere)) return rc;
  setIntResult(call.result, 1);
  return 0;
}

}  // namespace

int kxDllCall(const CommandCall& call) { return dllCallCommand(call, 1); }

int kxDllCallC(const CommandCall& call) { return dllCallCommand(call, 0); }

// kxCBAutoDllCall(module, return variable, procedure, parameter structure,
//                 callback return variable, callback parameter structure,
//                 cbitems handle, maximum calls)
int kxCBAutoDllCall(const CommandCall& call) {
  CallsState* inst = callsOf(call);
  if (int rc = requireHeap(inst)) return rc;
  CbItemsBlock* block = cbBlockOf(inst, call.args[6].intValue);
  if (!block) return ERR_BAD_CB_HANDLE;
  HMODULE module, loadedHere;
  if (int rc = openModuleOf(inst, argText(call, 0), &module, &loadedHere)) return rc;
  int32_t callsMade = 0;
  DllCallRequest request{.inst = inst,
                         .module = module,
                         .returnRef = argText(call, 1),
                         .procName = argText(call, 2),
                         .paramsRef = argText(call, 3),
                         .cbReturnRef = argText(call, 4),
                         .cbParamsRef = argText(call, 5),
                         .cbItems = block,
                         .maxCalls = call.args[7].intValue,
                         .callsMade = &callsMade,
                         .stdcallFlag = 1};
  if (int rc = callDll(request, loadedHere)) return rc;
  setIntResult(call.result, callsMade);
  return 0;
}
