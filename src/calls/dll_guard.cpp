// The guard's filter and termination step, and the guarded run of the engine.
#include "dll_guard.h"
#include "callback.h"
#include "prepared_run.h"
#include "../base/errors.h"
#include "../base/module.h"

namespace {

// ExceptionFlags bits of a handler call made while a frame is unwound.
constexpr DWORD UNWIND_FLAGS = 0x2 | 0x4;  // unwinding, exit unwind

// Frees what the guarded call leaves behind; runs once whichever way out
// reaches it first (normal return, accepted exception, a foreign unwind).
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

// Whether the guard turns this exception code into the command's error.
bool acceptsCode(const GuardFrame* frame, DWORD code) {
  return code == ERR_STACK_PROBLEM || (frame->acceptCallbackCode && code == ERR_TLS_GET);
}

// The engine with the request, as a guarded body.
int __cdecl runEngine(void* arg) {
  return callDllProcedure(*static_cast<const DllCallRequest*>(arg));
}

}  // namespace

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

int runGuardedBody(GuardedBody body, void* arg, HMODULE loadedHere, bool acceptCallbackCode) {
  GuardFrame frame{};
  frame.handler = reinterpret_cast<void*>(&kxGuardHandler);
  frame.loadedHere = loadedHere;
  frame.acceptCallbackCode = acceptCallbackCode ? 1 : 0;
  int code = kxGuardEnter(&frame, body, arg);
  terminateGuard(&frame);
  return code;
}

int runGuarded(const DllCallRequest& request, HMODULE loadedHere, bool acceptCallbackCode) {
  return runGuardedBody(runEngine, const_cast<DllCallRequest*>(&request), loadedHere,
                        acceptCallbackCode);
}

int runPreparedGuarded(PreparedRun* run) {
  GuardFrame frame{};
  frame.handler = reinterpret_cast<void*>(&kxGuardHandler);
  int code = kxPreparedCall(&frame, run);
  terminateGuard(&frame);
  return code;
}
