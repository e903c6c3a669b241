// The guard's filter and termination step.
#include "dll_guard.h"
#include "callback.h"
#include "../base/errors.h"
#include "../base/module.h"

namespace {

// ExceptionFlags bits of a handler call made while a frame is unwound.
constexpr DWORD UNWIND_FLAGS = 0x2 | 0x4;  // unwinding, exit unwind

// Whether the guard turns this exception code into the command's error.
bool acceptsCode(const GuardFrame* frame, DWORD code) {
  return code == ERR_STACK_PROBLEM || (frame->acceptCallbackCode && code == ERR_TLS_GET);
}

}  // namespace

void terminateGuard(GuardFrame* frame) {
  if (frame->terminated) return;
  frame->terminated = 1;
  // Only the automatic call has a callback context to release.
  if (frame->acceptCallbackCode && gTlsSlot != TLS_OUT_OF_INDEXES) {
    auto* ctx = static_cast<CallbackContext*>(TlsGetValue(gTlsSlot));
    if (ctx) releaseCallback(ctx);
  }
  if (frame->loadedHere) FreeLibrary(frame->loadedHere);
}

extern "C" EXCEPTION_DISPOSITION __cdecl kxGuardHandler(EXCEPTION_RECORD* record,
                                                        void* establisher, CONTEXT*, void*) {
  auto* frame = static_cast<GuardFrame*>(establisher);
  if (record->ExceptionFlags & UNWIND_FLAGS) {
    terminateGuard(frame);
    return ExceptionContinueSearch;
  }
  if (!acceptsCode(frame, record->ExceptionCode)) return ExceptionContinueSearch;
  frame->code = static_cast<int32_t>(record->ExceptionCode);
  kxGuardUnwind(frame, record);
  return ExceptionContinueSearch;  // not reached: the unwind resumes the guarded region
}
