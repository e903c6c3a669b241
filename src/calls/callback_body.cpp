// The C++ body of the callback procedure: copies the callback's arguments
// into the parameter structure, captures the items and picks the value.
#include <windows.h>
#include <cstring>
#include "callback.h"
#include "callback_frame.h"
#include "callback_items.h"
#include "../base/errors.h"
#include "../base/guarded_access.h"
#include "../base/module.h"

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

}  // namespace

// The field walk is the hot path of every callback: it reads the entries
// directly and resolves nothing; items are resolved only when there are any.
extern "C" void callbackBody(const uint8_t* args, CallbackExit* exit) {
  CallbackContext* ctx = threadContext();
  if (!ctx) {
    exit->value = 0;
    exit->consumed = 0;
    RaiseException(ERR_TLS_GET, 0, 0, nullptr);
    return;  // a handler chose to continue: return nothing, remove nothing
  }
  const uint8_t* arg = args;
  if (ctx->paramsType && ctx->paramsHeld) {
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
    // Outside the heap each field is written under the guard: the variable
    // was writable at the start of the call, and the procedure may have
    // changed that.
    for (const IdentEntry* f = ctx->paramsType->target; f; f = f->next) {
      void* to = reinterpret_cast<void*>(ctx->paramsAddress + f->offset);
      if (!guardedCopy(to, arg, f->size)) ctx->lostAccess = 1;
      arg += f->size == 8 ? 8 : 4;
    }
  }
  if (CbItemsBlock* block = ctx->cbItems)
    for (int i = 0; i < block->itemCount; ++i)
      if (!cbItemAt(block, i)->error) captureCbItemInCall(ctx, i);
  if (ctx->calls < INT32_MAX) ++ctx->calls;
  exit->value = ctx->calls >= ctx->maxCalls ? ctx->finalValue : ctx->ordinaryValue;
  if (exit->value && !ctx->valuesHeld) {
    // Read now, under the guard; an element that cannot be read returns 0.
    std::memset(ctx->valueCopy, 0, sizeof ctx->valueCopy);
    if (!guardedCopy(ctx->valueCopy, reinterpret_cast<const void*>(exit->value),
                     static_cast<uint32_t>(ctx->valueSize))) {
      std::memset(ctx->valueCopy, 0, sizeof ctx->valueCopy);
      ctx->lostAccess = 1;
    }
    exit->value = reinterpret_cast<uint32_t>(ctx->valueCopy);
  }
  exit->size = ctx->valueSize;
  exit->floating = ctx->valueFloating;
  exit->consumed = static_cast<uint32_t>(arg - args);
}
