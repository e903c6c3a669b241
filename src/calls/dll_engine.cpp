// The DLL call engine: resolves the return variable and the parameter
// structure, lays the fields out as argument slots, calls and stores.
#include "dll_engine.h"
#include <cstring>
#include "call_primitive.h"
#include "passable_type.h"
#include "proc_cache.h"
#include "callback.h"
#include "../base/errors.h"
#include "../base/probe.h"
#include "../base/text.h"
#include "../types/resolve.h"

namespace {

constexpr uint32_t MAX_AREA_BYTES = 65536;  // largest argument area placed on the stack
const char CALLBACK_FIELD_NAME[] = "kxCallbackProc";

// Slots one field contributes to the argument area: 1 or 2, 0 when refused.
int slotsOf(const IdentEntry* field) {
  switch (field->kind) {
    case KIND_SIGNED:
    case KIND_UNSIGNED:
    case KIND_CHAR:
      return (field->size == 1 || field->size == 2 || field->size == 4) ? 1 : 0;
    case KIND_FLOAT:
      return field->size == 4 ? 1 : field->size == 8 ? 2 : 0;
    case KIND_POINTER:
      return field->size == 4 ? 1 : 0;
    default:
      return 0;
  }
}

// Whether a field is the one that receives the callback procedure's address.
bool isCallbackField(const IdentEntry* field) {
  return field->kind == KIND_POINTER && std::strcmp(field->name, CALLBACK_FIELD_NAME) == 0;
}

// Counts the slots of every field; 0 and *bytes set, or ERR_BAD_PARAM_TYPE.
int measureArea(const IdentEntry* first, uint32_t* bytes) {
  uint32_t n = 0;
  for (const IdentEntry* f = first; f; f = f->next) {
    int slots = slotsOf(f);
    if (slots == 0) return ERR_BAD_PARAM_TYPE;
    n += 4u * static_cast<uint32_t>(slots);
    if (n > MAX_AREA_BYTES) return ERR_BAD_PARAM_TYPE;
  }
  *bytes = n;
  return 0;
}

// Writes the fields' slots, first field lowest; the callback address goes into every
// kxCallbackProc field when callbackAddress is not 0. Returns whether such
// a field was found.
bool fillArea(const IdentEntry* first, const uint8_t* base, uint32_t* slot,
              uint32_t callbackAddress) {
  bool placed = false;
  for (const IdentEntry* f = first; f; f = f->next) {
    uint32_t v[2] = {0, 0};  // no sign widening: the upper bytes stay zero
    // Copies of a constant size, which the compiler turns into moves.
    const uint8_t* from = base + f->offset;
    switch (f->size) {
      case 1: std::memcpy(v, from, 1); break;
      case 2: std::memcpy(v, from, 2); break;
      case 4: std::memcpy(v, from, 4); break;
      default: std::memcpy(v, from, 8); break;
    }
    if (callbackAddress && isCallbackField(f)) {
      v[0] = callbackAddress;
      placed = true;
    }
    *slot++ = v[0];
    if (f->size == 8) *slot++ = v[1];
  }
  return placed;
}

// Stores the call's result at the return variable as its type says.
void storeResult(const CallState& s, uint32_t address, uint32_t size, bool floating) {
  void* to = reinterpret_cast<void*>(address);
  if (floating && size == 4) {
    float f = static_cast<float>(s.st0);
    std::memcpy(to, &f, 4);
  } else if (floating) {
    std::memcpy(to, &s.st0, 8);
  } else {
    std::memcpy(to, &s.eax, size);
  }
}

}  // namespace

int callDllProcedure(const DllCallRequest& request) {
  CallsState* inst = request.inst;
  if (!request.module) return ERR_BAD_DLL_HANDLE;
  const char* procName = request.procName ? request.procName : "";
  FARPROC proc = cachedProcAddress(inst, request.module, procName);
  if (!proc) return ERR_NO_PROCEDURE;

  uint32_t retAddress = 0, retSize = 0;
  bool retFloating = false;
  bool retDropped = false;  // tolerated unwritable return variable, reported once the call is made
  if (!isBlank(request.returnRef)) {
    ResolvedRef r;
    int code = resolveRef(inst, inst->workBuffer, request.returnRef, &r);
    if (code) return code;
    if (!checkPassableType(r.typeEntry, r.size, &retFloating)) return ERR_BAD_RETURN_TYPE;
    if (heapHolds(inst, r.address, r.size) || canWrite(r.address, r.size)) {
      retAddress = r.address;
      retSize = r.size;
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

  uint32_t bytes = 0;
  code = measureArea(first, &bytes);
  if (code) {
    if (ctx) releaseCallback(ctx);
    return code;
  }
  auto* area = static_cast<uint32_t*>(__builtin_alloca(bytes ? bytes : 4));
  uint32_t callbackAddress = ctx ? reinterpret_cast<uint32_t>(&callbackProcedure) : 0;
  bool placed = fillArea(first, base, area, callbackAddress);
  if (ctx && !placed) {
    releaseCallback(ctx);
    return ERR_NO_CALLBACK_FIELD;
  }

  CallState state;
  state.procAddress = reinterpret_cast<uint32_t>(proc);
  state.area = area;
  state.areaBytes = bytes;
  state.stdcallFlag = request.stdcallFlag ? 1 : 0;
  int stackOk = kxCallPrimitive(&state);
  DWORD lastError = GetLastError();
  if (!stackOk) RaiseException(ERR_STACK_PROBLEM, 0, 0, nullptr);

  if (retAddress) storeResult(state, retAddress, retSize, retFloating);
  inst->dllLastError = static_cast<int32_t>(lastError);
  // Only a call that went through leaves 713 behind: a failing command
  // changes nothing in the instance.
  if (retDropped) badPointer(inst);
  if (ctx) {
    if (request.callsMade) *request.callsMade = ctx->calls;
    releaseCallback(ctx);
  }
  return 0;
}
