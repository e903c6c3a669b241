// The callback's set-up and release, and the C++ body of the callback
// procedure: it copies the callback's arguments into the parameter
// structure, captures the items and picks the value to return.
#include "callback.h"
#include <windows.h>
#include <cstring>
#include "../base/errors.h"
#include "../base/guarded_access.h"
#include "../base/memory.h"
#include "../base/module.h"
#include "../base/probe.h"
#include "../base/text.h"
#include "../types/ident.h"
#include "../types/resolve.h"
#include "../types/work_area.h"

namespace {

// The callback return variable: an array of at least two passable elements
// (element 0 final, element 1 ordinary), readable for both. 0 or a code.
int returnElements(CallsState* inst, const char* text, CallbackTargets* out) {
  ResolvedRef ref;
  if (int rc = resolveRef(inst, inst->workBuffer, text, &ref)) return rc;
  if (ref.typeEntry->kind != KIND_ARRAY) return ERR_BAD_CB_RETURN_TYPE;
  const IdentEntry* element = ref.typeEntry->target;
  bool floating = false;
  if (!element || !checkPassableType(element, element->size, &floating))
    return ERR_BAD_CB_RETURN_TYPE;
  // Fewer than two elements would make the callback read past the array.
  if (ref.size < 2 * element->size) return ERR_BAD_CB_RETURN_TYPE;
  if (!canRead(ref.address, 2 * element->size)) return ERR_BAD_POINTER;
  bool held = heapHolds(inst, ref.address, 2 * element->size);
  out->keepable = ref.stable && held;
  out->finalValue = ref.address;
  out->ordinaryValue = ref.address + element->size;
  out->valuesHeld = held;
  out->valueSize = static_cast<int32_t>(element->size);
  out->valueFloating = floating ? 1 : 0;
  return 0;
}

// The callback parameter structure: every field passable, the whole
// variable writable. 0 or a code.
int paramsStructure(CallsState* inst, const char* text, CallbackTargets* out) {
  ResolvedRef ref;
  if (int rc = resolveRef(inst, inst->workBuffer, text, &ref)) return rc;
  IdentEntry* type = ref.typeEntry;
  if (type->kind != KIND_STRUCT) return ERR_CB_PARAMS_NOT_STRUCT;
  if (type->size == 0) return ERR_EMPTY_STRUCT;
  for (const IdentEntry* f = type->target; f; f = f->next)
    if (!checkPassableType(f, f->size, nullptr)) return ERR_BAD_CB_PARAM_TYPE;
  if (!canWrite(ref.address, ref.size)) return ERR_BAD_POINTER;
  int32_t words = 0;
  for (const IdentEntry* f = type->target; f && words >= 0; f = f->next)
    words = f->size == 4 && f->offset == 4u * static_cast<uint32_t>(words) ? words + 1 : -1;
  // A literal's descriptor lies in the work buffer; keep the table's entry.
  if (type->flags & ENTRY_ANONYMOUS) type = entryByHandle(inst, type->handle);
  if (!type) return ERR_UNDEFINED_IDENT;
  bool held = heapHolds(inst, ref.address, ref.size);
  out->keepable = out->keepable && ref.stable && held;
  out->paramsType = type;
  out->paramsAddress = ref.address;
  out->paramsHeld = held;
  out->paramsWords = held && words > 0 ? words : 0;
  out->paramsSize = ref.size;
  return 0;
}

}  // namespace

int resolveCallbackTargets(CallsState* inst, const char* cbReturnRef, const char* cbParamsRef,
                           CallbackTargets* out) {
  *out = CallbackTargets{};
  out->keepable = true;
  if (!isBlank(cbReturnRef))
    if (int rc = returnElements(inst, cbReturnRef, out)) return rc;
  if (!isBlank(cbParamsRef))
    if (int rc = paramsStructure(inst, cbParamsRef, out)) return rc;
  return 0;
}

// The context and its work area are one allocation; when it fails the
// thread-local slot cannot be set up either, so the answer is 756.
int checkCallbackUse(CbItemsBlock* cbItems, int32_t maxCalls) {
  if (cbItems)
    for (int i = 0; i < cbItems->itemCount; ++i)
      if (!cbItemAt(cbItems, i)->expression) return ERR_CB_UNDEFINED_ITEMS;
  return maxCalls < 1 ? ERR_BAD_MAX_CALLS : 0;
}

int openCallback(CallsState* inst, const CallbackTargets& targets, CbItemsBlock* cbItems,
                 int32_t maxCalls, CallbackContext** out) {
  *out = nullptr;
  if (int rc = checkCallbackUse(cbItems, maxCalls)) return rc;

  auto* ctx = static_cast<CallbackContext*>(kxAlloc(sizeof(CallbackContext) + WORK_AREA_SIZE));
  if (!ctx) return ERR_TLS_SET;
  ctx->instance = inst;
  ctx->workArea = reinterpret_cast<uint8_t*>(ctx + 1);
  ctx->paramsType = targets.paramsType;
  ctx->paramsAddress = targets.paramsAddress;
  ctx->maxCalls = maxCalls;
  ctx->calls = 0;
  ctx->finalValue = targets.finalValue;
  ctx->ordinaryValue = targets.ordinaryValue;
  ctx->valueSize = targets.valueSize;
  ctx->valueFloating = targets.valueFloating;
  ctx->cbItems = cbItems;
  ctx->liveItems = 0;
  if (cbItems)
    for (int i = 0; i < cbItems->itemCount; ++i) ctx->liveItems += cbItemAt(cbItems, i)->error == 0;
  ctx->paramsHeld = targets.paramsHeld;
  ctx->paramsWords = targets.paramsWords;
  ctx->valuesHeld = targets.valuesHeld;
  if (!TlsSetValue(gTlsSlot, ctx)) {
    kxFree(ctx);
    return ERR_TLS_SET;
  }
  *out = ctx;
  return 0;
}

void releaseCallback(CallbackContext* ctx) {
  if (ctx) kxFree(ctx);
  TlsSetValue(gTlsSlot, nullptr);
}

namespace {

constexpr DWORD TEB_TLS_SLOTS = 0xE10;  // TEB.TlsSlots[64] of a 32-bit thread
constexpr DWORD TEB_TLS_COUNT = 64;     // slots kept in the TEB itself

// The context in this thread's slot. A slot below 64 lives in the thread's
// own TEB, where TlsGetValue reads it too; reading it there spares two calls
// per callback and leaves the thread's last error as the DLL set it.
CallbackContext* threadContext() {
  DWORD slot = gTlsSlot;
  if (slot >= TEB_TLS_COUNT) return static_cast<CallbackContext*>(TlsGetValue(slot));
  CallbackContext* ctx;
  asm("movl %%fs:%c1(,%2,4), %0" : "=r"(ctx) : "i"(TEB_TLS_SLOTS), "r"(slot));
  return ctx;
}

// Outside the heap each field is written under the guard: the variable was
// writable at the start of the call, and the procedure may have changed
// that. The argument bytes read.
__attribute__((noinline)) uint32_t copyFieldsGuarded(CallbackContext* ctx, const uint8_t* args) {
  const uint8_t* arg = args;
  for (const IdentEntry* f = ctx->paramsType->target; f; f = f->next) {
    void* to = reinterpret_cast<void*>(ctx->paramsAddress + f->offset);
    if (!guardedCopy(to, arg, f->size)) ctx->lostAccess = 1;
    arg += f->size == 8 ? 8 : 4;
  }
  return static_cast<uint32_t>(arg - args);
}

// Every item not stopped captured; the number still not stopped.
__attribute__((noinline)) int32_t captureItems(CallbackContext* ctx) {
  CbItemsBlock* block = ctx->cbItems;
  int32_t live = ctx->liveItems;
  for (int i = 0; i < block->itemCount; ++i)
    live -= captureItem(ctx->instance, ctx->workArea, block, i, &ctx->keptItems[i]);
  return live;
}

// The element at value read now, under the guard, into the context's copy;
// an element that cannot be read returns 0.
__attribute__((noinline)) uint32_t copyValueGuarded(CallbackContext* ctx, uint32_t value) {
  std::memset(ctx->valueCopy, 0, sizeof ctx->valueCopy);
  if (!guardedCopy(ctx->valueCopy, reinterpret_cast<const void*>(value),
                   static_cast<uint32_t>(ctx->valueSize))) {
    std::memset(ctx->valueCopy, 0, sizeof ctx->valueCopy);
    ctx->lostAccess = 1;
  }
  return reinterpret_cast<uint32_t>(ctx->valueCopy);
}

}  // namespace

// The hot path of every callback: a structure of DWORDs in the heap takes
// the slots as they come, others are walked by their entries, nothing is
// resolved; items are captured only while any is not stopped. What needs
// the guard is kept out of line.
extern "C" void callbackBody(const uint8_t* args, CallbackExit* exit) {
  CallbackContext* ctx = threadContext();
  if (!ctx) {
    exit->value = 0;
    exit->consumed = 0;
    RaiseException(ERR_TLS_GET, 0, 0, nullptr);
    return;  // a handler chose to continue: return nothing, remove nothing
  }
  const uint8_t* arg = args;
  if (int32_t n = ctx->paramsWords) {
    // The common structure of DWORDs in the heap: each slot is its field.
    auto* to = reinterpret_cast<uint8_t*>(ctx->paramsAddress);
    for (const uint8_t* end = args + 4 * n; arg != end; arg += 4, to += 4) std::memcpy(to, arg, 4);
  } else if (ctx->paramsType && ctx->paramsHeld) {
    auto* base = reinterpret_cast<uint8_t*>(ctx->paramsAddress);
    for (const IdentEntry* f = ctx->paramsType->target; f; f = f->next) {
      uint8_t* to = base + f->offset;
      switch (f->size) {
        case 1: *to = *arg; break;
        case 2: std::memcpy(to, arg, 2); break;
        case 8: std::memcpy(to, arg, 8); arg += 4; break;
        default: std::memcpy(to, arg, 4); break;
      }
      arg += 4;
    }
  } else if (ctx->paramsType) {
    arg += copyFieldsGuarded(ctx, args);
  }
  if (ctx->liveItems) ctx->liveItems = captureItems(ctx);
  if (ctx->calls < INT32_MAX) ++ctx->calls;
  uint32_t value = ctx->calls >= ctx->maxCalls ? ctx->finalValue : ctx->ordinaryValue;
  if (value && !ctx->valuesHeld) value = copyValueGuarded(ctx, value);
  exit->value = value;
  exit->size = ctx->valueSize;
  exit->floating = ctx->valueFloating;
  exit->consumed = static_cast<uint32_t>(arg - args);
}
