// The DLL call engine: resolves the return variable and the parameter
// structure, lays the fields out as argument slots, calls and stores.
#include "dll_engine.h"
#include "call_layout.h"
#include "call_primitive.h"
#include "callback.h"
#include "procedure_lookup.h"
#include "../base/errors.h"
#include "../base/probe.h"
#include "../base/text.h"
#include "../types/resolve.h"

int callDllProcedure(const DllCallRequest& request) {
  CallsState* inst = request.inst;
  if (!request.module) return ERR_BAD_DLL_HANDLE;
  const char* procName = request.procName ? request.procName : "";
  FARPROC proc;
  if (int rc = findProcedure(inst, request.module, procName, &proc)) return rc;

  ResultMove result{};
  bool retDropped = false;  // tolerated unwritable return variable, reported once the call is made
  if (!isBlank(request.returnRef)) {
    ResolvedRef r;
    int code = resolveRef(inst, inst->workBuffer, request.returnRef, &r);
    if (code) return code;
    if (!describeResult(r.typeEntry, r.size, &result.kind)) return ERR_BAD_RETURN_TYPE;
    if (heapHolds(inst, r.address, r.size) || canWrite(r.address, r.size)) {
      result.address = r.address;
      result.size = r.size;
    } else if (!inst->ignoreBadPointers) {
      return ERR_BAD_POINTER;
    } else {
      retDropped = true;  // the call is made and its result dropped
    }
  }

  ResolvedRef params;
  int code = resolveRef(inst, inst->workBuffer, request.paramsRef ? request.paramsRef : "", &params);
  if (code) return code;
  if (params.typeEntry->kind != KIND_STRUCT) return ERR_PARAMS_NOT_STRUCT;
  if (params.typeEntry->size == 0) return ERR_EMPTY_STRUCT;
  const IdentEntry* first = params.typeEntry->target;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(params.address);
  // No substitute can stand in for a procedure's arguments: an unreadable
  // parameter structure is refused even when bad pointers are tolerated.
  if (!heapHolds(inst, params.address, params.typeEntry->size) &&
      !canRead(params.address, params.typeEntry->size))
    return ERR_BAD_POINTER;

  CallbackContext* ctx = nullptr;
  if (request.cbReturnRef) {
    code = setupCallback(inst, request.cbReturnRef, request.cbParamsRef, request.cbItems,
                         request.maxCalls, &ctx);
    if (code) return code;
  }

  AreaPlan plan;
  code = planArea(first, &plan);
  if (code) {
    if (ctx) releaseCallback(ctx);
    return code;
  }
  uint8_t role = 0;  // the fields that receive a callback entry's address
  uint32_t callbackAddress = 0;
  if (ctx) {
    role = callbackRole(plan);
    if (!role) {
      releaseCallback(ctx);
      return ERR_NO_CALLBACK_FIELD;
    }
    callbackAddress = reinterpret_cast<uint32_t>(role == MOVE_CALLBACK ? &callbackProcedure
                                                                       : &callbackProcedureC);
  }
  uint32_t bytes = plan.bytes;
  auto* area = static_cast<uint32_t*>(__builtin_alloca(bytes ? bytes : 4));
  // Outside the heap the fields are read from a copy taken under the guard:
  // the structure was readable when probed, and memory gone bad since
  // refuses the call. The structure is not much larger than its argument
  // area (a field's padding is smaller than its slots), which planArea bounds.
  uint32_t paramsSize = params.typeEntry->size;
  if (!heapHolds(inst, params.address, paramsSize)) {
    auto* copy = static_cast<uint8_t*>(__builtin_alloca(paramsSize));
    if (!readBytes(inst, copy, params.address, paramsSize)) {
      if (ctx) releaseCallback(ctx);
      return ERR_BAD_POINTER;
    }
    base = copy;
  }
  fillArea(first, base, area, role, callbackAddress);

  CallState state;
  state.procAddress = reinterpret_cast<uint32_t>(proc);
  state.area = area;
  state.areaBytes = bytes;
  state.stdcallFlag = request.stdcallFlag ? 1 : 0;
  int stackOk = kxCallPrimitive(&state);
  DWORD lastError = GetLastError();
  if (!stackOk) RaiseException(ERR_STACK_PROBLEM, 0, 0, nullptr);

  inst->dllLastError = static_cast<int32_t>(lastError);
  if (result.address) {
    // The value is made here and stored under the guard: the procedure may
    // have made the variable unwritable, which answers as its probe would have.
    uint8_t value[8];
    ResultMove made = result;
    made.address = reinterpret_cast<uint32_t>(value);
    storeResult(state, made);
    if (!writeBytes(inst, result.address, value, result.size)) {
      if (!inst->ignoreBadPointers) {
        if (ctx) releaseCallback(ctx);
        return ERR_BAD_POINTER;
      }
      retDropped = true;
    }
  }
  if (ctx) {
    if (request.callsMade) *request.callsMade = ctx->calls;
    // A callback that could not write its parameters or read its element
    // answers as the probes at the start would have, whatever the setting.
    bool lost = ctx->lostAccess;
    releaseCallback(ctx);
    if (lost) return ERR_BAD_POINTER;
  }
  // Only a call that went through leaves 713 behind: a failing command
  // changes nothing in the instance.
  if (retDropped) badPointer(inst);
  return 0;
}
