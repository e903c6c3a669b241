// A DLL call planned, run and kept: planCall resolves the texts into a
// plan, runPlan makes the call from it through kxRunCall (dll_call.S), and
// callDll keeps a plan that holds for the generation under the call's
// texts, so that the same texts later run it without planning.
#include "dll_call.h"
#include <cstring>
#include "callback.h"
#include "call_layout.h"
#include "procedures.h"
#include "../base/memory.h"
#include "../base/numtext.h"
#include "../base/probe.h"
#include "../base/text.h"
#include "../types/resolve.h"

namespace {

// Hands the texts of a request that make up a kept plan's key to f, in
// order, while f answers true; whether every one was handed. The
// callback's two only for a call with a callback (the key's entry tells
// which kind of call it is). Inline, the texts stay in registers.
template <class F>
inline bool eachKeyText(const DllCallRequest& r, F f) {
  if (!f(r.procName ? r.procName : "") ||  // the likeliest to differ first
      !f(r.returnRef ? r.returnRef : "") || !f(r.moduleRef ? r.moduleRef : "") ||
      !f(r.paramsRef ? r.paramsRef : ""))
    return false;
  return !r.cbReturnRef || (f(r.cbReturnRef) && f(r.cbParamsRef ? r.cbParamsRef : ""));
}

// Whether the text t is the one at *key; *key then follows its terminator.
// Four bytes at a time once t is aligned: an aligned read never reaches
// into another page, and the key has room behind its last text. The word
// that holds the terminator is compared up to it.
inline bool sameText(const char* t, const char** key) {
  const char* k = *key;
  while (reinterpret_cast<uintptr_t>(t) & 3) {
    if (*t != *k) return false;
    ++k;
    if (!*t++) {
      *key = k;
      return true;
    }
  }
  for (;; t += 4, k += 4) {
    uint32_t w, kw;
    std::memcpy(&w, t, 4);
    std::memcpy(&kw, k, 4);
    uint32_t zero = (w - 0x01010101u) & ~w & 0x80808080u;  // its lowest bit: the first zero byte
    if (zero) {
      if ((w ^ kw) & (zero ^ (zero - 1))) return false;  // the bytes up to the terminator
      *key = k + (__builtin_ctz(zero) >> 3) + 1;
      return true;
    }
    if (w != kw) return false;
  }
}

// Whether the request's texts are the key's.
bool sameKey(const KeptCall& k, const DllCallRequest& r) {
  const char* key = k.key;
  return eachKeyText(r, [&key](const char* t) { return sameText(t, &key); });
}

// Writes the request's texts as a key; false when they do not fit.
bool writeKey(char (&key)[CALL_KEY_MAX], const DllCallRequest& r) {
  int32_t n = 0;
  return eachKeyText(r, [&key, &n](const char* t) {
    do {
      if (n == CALL_KEY_MAX) return false;
      key[n++] = *t;
    } while (*t++);
    return true;
  });
}

// The call kept for the request's texts at generation g, or null; the
// texts compared as they are (hashing them would cost as much as comparing
// the few that meet the convention). A file name may load another module
// than it did, so its module must be the kept one; a handle's text is its
// module.
const KeptCall* keptCall(CallsState* inst, const DllCallRequest& r, Generation g, bool byHandle) {
  int32_t hasCallback = r.cbReturnRef ? 1 : 0;
  return inst->keptCalls.find(g, [&](const KeptCall& e) {
    return e.stdcallFlag == r.stdcallFlag && e.hasCallback == hasCallback &&
           (byHandle || e.module == r.module) && sameKey(e, r);
  });
}

void keepPlan(CallsState* inst, const DllCallRequest& r, const CallPlan& plan, Generation g) {
  char key[CALL_KEY_MAX];
  if (!writeKey(key, r)) return;
  KeptCall& k = inst->keptCalls.replaceOldest(g);
  k.module = r.module;
  k.stdcallFlag = r.stdcallFlag;
  k.hasCallback = r.cbReturnRef ? 1 : 0;
  std::memcpy(k.key, key, sizeof key);
  k.plan = plan;
}

// The return variable's move: 0, or its code. A variable that cannot be
// written is refused unless bad pointers are tolerated; then the result is
// dropped and 713 left behind once the call is made.
int planResult(CallsState* inst, const char* text, CallPlan* plan, bool* keepable) {
  if (isBlank(text)) return 0;
  ResolvedRef r;
  if (int rc = resolveRef(inst, inst->workBuffer, text, &r)) return rc;
  ResultMove& result = plan->result;
  if (!describeResult(r.typeEntry, r.size, &result.kind)) return ERR_BAD_RETURN_TYPE;
  bool held = heapHolds(inst, r.address, r.size);
  *keepable = *keepable && r.stable && held;
  if (held || canWrite(r.address, r.size)) {
    result.address = r.address;
    result.size = r.size;
  } else if (!inst->ignoreBadPointers) {
    return ERR_BAD_POINTER;
  } else {
    plan->resultDropped = 1;  // the call is made and its result dropped
  }
  return 0;
}

// One move per field, the area measured: 0, or ERR_BAD_PARAM_TYPE for a
// field that cannot be passed or an area beyond MAX_ARG_AREA_BYTES;
// *callbackMoves and *callbackCMoves count the fields of each callback name.
int planMoves(const IdentEntry* first, CallPlan* plan, int32_t* callbackMoves,
              int32_t* callbackCMoves) {
  int32_t count = 0;
  for (const IdentEntry* f = first; f; f = f->next) ++count;
  SlotMove* moves = plan->moves;
  if (count > PLAN_MOVES_HELD) {
    plan->manyMoves = static_cast<SlotMove*>(kxAlloc(static_cast<uint32_t>(count) * sizeof(SlotMove)));
    if (!plan->manyMoves) return ERR_HEAP_FULL;
    moves = plan->manyMoves;
  }
  uint32_t bytes = 0;
  for (const IdentEntry* f = first; f; f = f->next) {
    SlotMove& m = moves[plan->moveCount++];
    if (!describeField(f, &m)) return ERR_BAD_PARAM_TYPE;
    bytes += 4 * slotsOf(m);
    if (bytes > MAX_ARG_AREA_BYTES) return ERR_BAD_PARAM_TYPE;
    *callbackMoves += m.role == MOVE_CALLBACK;
    *callbackCMoves += m.role == MOVE_CALLBACK_C;
  }
  plan->areaBytes = bytes;
  return 0;
}

// The result as the move says: the low bytes of EAX, EDX:EAX, or ST0
// rounded once to the variable's type.
void storeResult(const CallRun& run, const ResultMove& r, uint8_t* to) {
  switch (r.kind) {
    case RESULT_FLOAT:
      if (r.size == 4) std::memcpy(to, &run.st0Float, 4);
      else std::memcpy(to, &run.st0, 8);
      break;
    case RESULT_PAIR: {
      uint32_t pair[2] = {run.eax, run.edx};
      std::memcpy(to, pair, 8);
      break;
    }
    default:
      std::memcpy(to, &run.eax, r.size);
      break;
  }
}

// The result stored in its return variable (address 0: none): 0, or
// ERR_BAD_POINTER for a variable the procedure made unwritable when bad
// pointers are not tolerated; tolerated, *dropped is set.
int storeCallResult(CallsState* inst, const CallRun& run, const ResultMove& result, bool* dropped) {
  if (!result.address) return 0;
  auto* to = reinterpret_cast<uint8_t*>(result.address);
  if (heapHolds(inst, result.address, result.size)) {  // where the procedure cannot take it away
    storeResult(run, result, to);
    return 0;
  }
  uint8_t value[8];
  storeResult(run, result, value);
  if (writeBytes(inst, result.address, value, result.size)) return 0;
  if (!inst->ignoreBadPointers) return ERR_BAD_POINTER;
  *dropped = true;
  return 0;
}

}  // namespace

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

}  // namespace

void releasePlan(CallPlan* plan) {
  if (plan->manyMoves) plan->manyMoves = static_cast<SlotMove*>(kxFree(plan->manyMoves));
}

int planCall(const DllCallRequest& request, CallPlan* plan, bool* keepable) {
  CallsState* inst = request.inst;
  *plan = CallPlan{};
  *keepable = true;
  if (!request.module) return ERR_BAD_DLL_HANDLE;
  plan->stdcallFlag = request.stdcallFlag ? 1 : 0;
  const char* procName = request.procName ? request.procName : "";
  FARPROC proc;
  if (int rc = findProcedure(inst, request.module, procName, &proc)) return rc;
  plan->proc = reinterpret_cast<void*>(proc);
  // A procedure by address is checked against the memory map at every call.
  *keepable = procName[0] != PROC_ADDRESS_MARK;
  if (int rc = planResult(inst, request.returnRef, plan, keepable)) return rc;

  ResolvedRef params;
  if (int rc = resolveRef(inst, inst->workBuffer, request.paramsRef ? request.paramsRef : "", &params))
    return rc;
  if (params.typeEntry->kind != KIND_STRUCT) return ERR_PARAMS_NOT_STRUCT;
  if (params.typeEntry->size == 0) return ERR_EMPTY_STRUCT;
  plan->paramsAddress = params.address;
  plan->paramsSize = params.typeEntry->size;
  plan->paramsHeld = heapHolds(inst, params.address, plan->paramsSize);
  // No substitute can stand in for a procedure's arguments: an unreadable
  // parameter structure is refused even when bad pointers are tolerated.
  if (!plan->paramsHeld && !canRead(params.address, plan->paramsSize)) return ERR_BAD_POINTER;
  *keepable = *keepable && params.stable && plan->paramsHeld;

  if (request.cbReturnRef) {
    plan->hasCallback = 1;
    if (int rc = resolveCallbackTargets(inst, request.cbReturnRef, request.cbParamsRef, &plan->callback))
      return rc;
    if (int rc = checkCallbackUse(request.cbItems, request.maxCalls)) return rc;
    *keepable = *keepable && plan->callback.keepable;
  }
  int32_t callbackMoves = 0, callbackCMoves = 0;
  if (int rc = planMoves(params.typeEntry->target, plan, &callbackMoves, &callbackCMoves)) return rc;
  if (plan->hasCallback) {
    plan->role = callbackRole(callbackMoves, callbackCMoves);
    if (!plan->role) return ERR_NO_CALLBACK_FIELD;
    plan->callbackAddress = reinterpret_cast<uint32_t>(
        plan->role == MOVE_CALLBACK ? &callbackProcedure : &callbackProcedureC);
  }
  *keepable = *keepable && !plan->resultDropped && !plan->manyMoves;
  return 0;
}

int runPlan(CallsState* inst, const CallPlan& plan, const DllCallRequest& request,
            HMODULE loadedHere) {
  GuardFrame frame = openGuard(loadedHere, plan.hasCallback != 0);
  CallbackContext* ctx = nullptr;
  if (plan.hasCallback) {
    if (int rc = openCallback(inst, plan.callback, request.cbItems, request.maxCalls, &ctx)) {
      closeGuard(&frame);
      return rc;
    }
  }
  CallRun run;
  run.proc = reinterpret_cast<uint32_t>(plan.proc);
  run.fields = reinterpret_cast<const uint8_t*>(plan.paramsAddress);
  run.areaBytes = plan.areaBytes;
  run.stdcallFlag = plan.stdcallFlag;
  run.moves = movesOf(plan);
  run.moveCount = plan.moveCount;
  run.role = plan.role;
  run.callbackAddress = plan.callbackAddress;
  run.floating = plan.result.kind == RESULT_FLOAT;
  // Outside the heap the fields are read from a copy taken under the guard:
  // the structure was readable when planned, and memory gone bad since
  // refuses the call. The structure is not much larger than its argument
  // area (a field's padding is smaller than its slots), which planning bounds.
  if (!plan.paramsHeld) {
    auto* copy = static_cast<uint8_t*>(__builtin_alloca(plan.paramsSize));
    if (!readBytes(inst, copy, plan.paramsAddress, plan.paramsSize)) {
      closeGuard(&frame);
      return ERR_BAD_POINTER;
    }
    run.fields = copy;
  }
  int rc = kxRunCall(&frame, &run);
  bool dropped = plan.resultDropped != 0;
  if (rc == 0) {
    inst->dllLastError = static_cast<int32_t>(run.lastError);
    rc = storeCallResult(inst, run, plan.result, &dropped);
  }
  if (rc == 0 && ctx) {
    if (request.callsMade) *request.callsMade = ctx->calls;
    // A callback that could not write its parameters or read its element
    // answers as the probes at the start would have, whatever the setting.
    if (ctx->lostAccess) rc = ERR_BAD_POINTER;
  }
  closeGuard(&frame);
  // Only a call that went through leaves 713 behind: a failing command
  // changes nothing in the instance.
  if (rc == 0 && dropped) badPointer(inst);
  return rc;
}

int callDll(DllCallRequest& request) {
  CallsState* inst = request.inst;
  // Taken before anything is looked up: an unload from now on leaves what
  // this call keeps stale. Without the loader's reports nothing is kept.
  bool keep = !inst->cachesOff && noteModuleUnloads(inst);
  Generation generation = inst->generation;
  const char* ref = request.moduleRef;
  bool byHandle = ref && ref[0] == '?';
  if (keep && byHandle)
    if (const KeptCall* k = keptCall(inst, request, generation, true)) {
      request.module = static_cast<HMODULE>(k->module);
      return runPlan(inst, k->plan, request, nullptr);
    }
  HMODULE loadedHere;
  if (int rc = openModuleOf(inst, ref, &request.module, &loadedHere)) return rc;
  keep = keep && request.module;
  if (keep && !byHandle)
    if (const KeptCall* k = keptCall(inst, request, generation, false))
      return runPlan(inst, k->plan, request, loadedHere);
  CallPlan plan;
  bool keepable;
  int rc = planCall(request, &plan, &keepable);
  if (rc == 0) {
    if (keep && keepable) keepPlan(inst, request, plan, generation);
    rc = runPlan(inst, plan, request, loadedHere);
  } else if (loadedHere) {
    FreeLibrary(loadedHere);
  }
  releasePlan(&plan);
  return rc;
}
