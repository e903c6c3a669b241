// The guard's filter and termination step, the guarded run of the engine,
// and the module reference shared by every DLL-call command.
#include "dll_guard.h"
#include "callback.h"
#include "dll_engine.h"
#include "../base/errors.h"
#include "../base/module.h"
#include "../base/numtext.h"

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

// The engine with the request's arguments, as a guarded body.
int __cdecl runEngine(void* arg) {
  const auto* r = static_cast<const DllCallRequest*>(arg);
  return callDllProcedure(r->inst, r->module, r->returnRef, r->procName, r->paramsRef,
                          r->cbReturnRef, r->cbParamsRef, r->cbItems, r->maxCalls,
                          r->callsMade, r->stdcallFlag);
}

// Whether a module reference holds only blanks.
bool isBlankText(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  return *s == '\0';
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

int openModule(const char* ref, HMODULE* module, HMODULE* loadedHere) {
  *module = nullptr;
  *loadedHere = nullptr;
  if (!ref || isBlankText(ref)) return ERR_BAD_DLL_HANDLE;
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
