// The DLL call engine: resolves the return variable and the parameter
// structure, lays the fields out as argument slots, calls and stores. A
// call whose texts were resolved at the instance's current generation runs
// from its prepared form instead: the same procedure, variables and moves.
#include "dll_engine.h"
#include <cstring>
#include "call_layout.h"
#include "call_primitive.h"
#include "callback.h"
#include "proc_cache.h"
#include "procedure_lookup.h"
#include "../base/errors.h"
#include "../base/probe.h"
#include "../base/text.h"
#include "../types/resolve.h"

namespace {

// The texts of a request that make up a prepared call's key, in order.
constexpr int KEY_TEXTS = 5;
void keyTexts(const DllCallRequest& r, const char* (&texts)[KEY_TEXTS]) {
  texts[0] = r.returnRef ? r.returnRef : "";
  texts[1] = r.procName ? r.procName : "";
  texts[2] = r.paramsRef ? r.paramsRef : "";
  texts[3] = r.cbReturnRef ? r.cbReturnRef : "";
  texts[4] = r.cbParamsRef ? r.cbParamsRef : "";
}

// The bytes the texts and their terminators take, or -1 when they are too
// many to keep.
int32_t keyLength(const DllCallRequest& r) {
  const char* texts[KEY_TEXTS];
  keyTexts(r, texts);
  int32_t n = 0;
  for (const char* t : texts) {
    do {
      if (n == PREPARED_KEY_MAX) return -1;
      ++n;
    } while (*t++);
  }
  return n;
}

// Whether the request's texts are the key's.
bool sameKey(const PreparedCall& p, const DllCallRequest& r) {
  const char* texts[KEY_TEXTS];
  keyTexts(r, texts);
  const char* k = p.key;
  for (const char* t : texts) {
    for (; *t; ++t, ++k)
      if (*k != *t) return false;
    if (*k++) return false;
  }
  return true;
}

void writeKey(PreparedCall* p, const DllCallRequest& r) {
  const char* texts[KEY_TEXTS];
  keyTexts(r, texts);
  char* k = p->key;
  for (const char* t : texts) {
    while ((*k++ = *t++)) {
    }
  }
}

}  // namespace

int storeCallResult(CallsState* inst, const ForeignCall& state, const ResultMove& result,
                    bool* dropped) {
  if (!result.address) return 0;
  // The value is made here and then stored: the procedure may have made
  // the variable unwritable, which answers as its probe would have.
  uint8_t value[8];
  ResultMove made = result;
  made.address = reinterpret_cast<uint32_t>(value);
  storeResult(state, made);
  if (writeBytes(inst, result.address, value, result.size)) return 0;
  if (!inst->ignoreBadPointers) return ERR_BAD_POINTER;
  *dropped = true;
  return 0;
}

namespace {

// The call once its area is built and its callback context (if any) open:
// the procedure called, its result stored, the context released.
int makeCall(CallsState* inst, const DllCallRequest& request, FARPROC proc, const uint32_t* area,
             uint32_t bytes, const ResultMove& result, bool retDropped, CallbackContext* ctx) {
  ForeignCall state;
  state.procAddress = reinterpret_cast<uint32_t>(proc);
  state.area = area;
  state.areaBytes = bytes;
  state.stdcallFlag = request.stdcallFlag ? 1 : 0;
  int stackOk = kxCallPrimitive(&state);
  DWORD lastError = GetLastError();
  if (!stackOk) RaiseException(ERR_STACK_PROBLEM, 0, 0, nullptr);

  inst->dllLastError = static_cast<int32_t>(lastError);
  if (int rc = storeCallResult(inst, state, result, &retDropped)) {
    if (ctx) releaseCallback(ctx);
    return rc;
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

// The prepared call of the request's texts at this generation, or null; the
// newest first, and the texts compared as they are (hashing them would cost
// as much as comparing the few that meet the module and the convention).
const PreparedCall* findPrepared(const CallsState* inst, const DllCallRequest& r,
                                 Generation generation) {
  int32_t hasCallback = r.cbReturnRef ? 1 : 0;
  int32_t i = inst->prepared.next;
  for (int k = 0; k < PREPARED_CALLS; ++k) {
    i = i == 0 ? PREPARED_CALLS - 1 : i - 1;
    const PreparedCall& p = inst->prepared.calls[i];
    if (p.generation == generation && p.module == r.module && p.stdcallFlag == r.stdcallFlag &&
        p.hasCallback == hasCallback && sameKey(p, r))
      return &p;
  }
  return nullptr;
}

// Runs a prepared call: its slots moved from the parameter structure.
int callPrepared(CallsState* inst, const DllCallRequest& request, const PreparedCall& p) {
  CallbackContext* ctx = nullptr;
  if (p.hasCallback)
    if (int rc = openCallback(inst, p.callback, request.cbItems, request.maxCalls, &ctx)) return rc;
  uint32_t area[PREPARED_AREA_SLOTS];
  const auto* base = reinterpret_cast<const uint8_t*>(p.paramsAddress);
  if (p.wordsOnly) {  // the usual walk, without a call per move
    for (int32_t i = 0; i < p.moveCount; ++i) std::memcpy(&area[i], base + p.moves[i].offset, 4);
  } else {
    uint32_t* slot = area;
    for (int32_t i = 0; i < p.moveCount; ++i)
      slot = placeMove(p.moves[i], base, slot, p.role, p.callbackAddress);
  }
  return makeCall(inst, request, reinterpret_cast<FARPROC>(p.proc), area, p.areaBytes, p.result,
                  false, ctx);
}

// What the plain path found, for keeping as a prepared call.
struct Found {
  FARPROC proc;
  ResultMove result;
  uint32_t paramsAddress;
  const IdentEntry* firstField;
  uint32_t areaBytes;
  uint8_t role;
  uint32_t callbackAddress;
  CallbackTargets callback;
};

// Keeps what the plain path found, all of which holds for the generation.
void keepPrepared(CallsState* inst, const DllCallRequest& r, const Found& f, Generation generation) {
  int32_t length = keyLength(r);
  if (f.areaBytes > 4 * PREPARED_AREA_SLOTS || length < 0) return;
  int32_t moves = 0;
  for (const IdentEntry* field = f.firstField; field; field = field->next) ++moves;
  if (moves > PREPARED_MOVES_MAX) return;
  PreparedCall& p = inst->prepared.calls[inst->prepared.next];
  inst->prepared.next = (inst->prepared.next + 1) % PREPARED_CALLS;
  moves = 0;
  p.wordsOnly = 1;
  for (const IdentEntry* field = f.firstField; field; field = field->next) {
    SlotMove& m = p.moves[moves++];
    describeField(field, &m);  // planArea accepted every field
    if (m.bytes != 4 || (f.role && m.role == f.role)) p.wordsOnly = 0;
  }
  p.generation = generation;
  p.keyLength = length;
  writeKey(&p, r);
  p.module = r.module;
  p.stdcallFlag = r.stdcallFlag;
  p.hasCallback = r.cbReturnRef ? 1 : 0;
  p.proc = reinterpret_cast<void*>(f.proc);
  p.result = f.result;
  p.paramsAddress = f.paramsAddress;
  p.areaBytes = f.areaBytes;
  p.role = f.role;
  p.callbackAddress = f.callbackAddress;
  p.callback = f.callback;
  p.moveCount = moves;
}

}  // namespace

const PreparedCall* findPreparedCall(const DllCallRequest& request) {
  CallsState* inst = request.inst;
  if (inst->cachesOff || !request.module || !noteModuleUnloads(inst)) return nullptr;
  return findPrepared(inst, request, inst->generation);
}

int callDllProcedure(const DllCallRequest& request) {
  CallsState* inst = request.inst;
  if (!request.module) return ERR_BAD_DLL_HANDLE;
  // Taken before anything is looked up: an unload from now on leaves what
  // this call keeps stale. Without the loader's reports nothing is kept.
  bool keep = !inst->cachesOff && noteModuleUnloads(inst);
  Generation generation = inst->generation;
  if (keep && !request.preparedChecked)
    if (const PreparedCall* p = findPrepared(inst, request, generation))
      return callPrepared(inst, request, *p);
  const char* procName = request.procName ? request.procName : "";
  Found found{};
  if (int rc = findProcedure(inst, request.module, procName, &found.proc)) return rc;
  // A procedure by address is checked against the memory map at every call.
  keep = keep && procName[0] != PROC_ADDRESS_MARK;

  ResultMove& result = found.result;
  bool retDropped = false;  // tolerated unwritable return variable, reported once the call is made
  if (!isBlank(request.returnRef)) {
    ResolvedRef r;
    int code = resolveRef(inst, inst->workBuffer, request.returnRef, &r);
    if (code) return code;
    if (!describeResult(r.typeEntry, r.size, &result.kind)) return ERR_BAD_RETURN_TYPE;
    keep = keep && r.stable && heapHolds(inst, r.address, r.size);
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
  keep = keep && params.stable && heapHolds(inst, params.address, params.typeEntry->size);

  CallbackContext* ctx = nullptr;
  if (request.cbReturnRef) {
    code = resolveCallbackTargets(inst, request.cbReturnRef, request.cbParamsRef, &found.callback);
    if (code) return code;
    code = openCallback(inst, found.callback, request.cbItems, request.maxCalls, &ctx);
    if (code) return code;
    keep = keep && found.callback.keepable;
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
  if (keep && !retDropped) {
    found.paramsAddress = params.address;
    found.firstField = first;
    found.areaBytes = bytes;
    found.role = role;
    found.callbackAddress = callbackAddress;
    keepPrepared(inst, request, found, generation);
  }
  return makeCall(inst, request, found.proc, area, bytes, result, retDropped, ctx);
}
