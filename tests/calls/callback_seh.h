// What a host does with a structured exception that leaves the extender:
// a frame of its own that records the code, unwinds the frames above it
// (so their termination blocks run) and resumes behind the call.
#pragma once
#include <windows.h>

namespace seh_catch {

// The host's frame; the record comes first, so the handler finds the rest.
struct HostFrame {
  EXCEPTION_REGISTRATION_RECORD record;  // linked into the thread's chain
  void* resume[5];                       // __builtin_setjmp buffer
  DWORD code;                            // code of the exception caught, or 0
};

inline EXCEPTION_DISPOSITION NTAPI hostFrameHandler(EXCEPTION_RECORD* rec, void* frame, CONTEXT*,
                                                    void*) {
  if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  auto* host = static_cast<HostFrame*>(frame);
  host->code = rec->ExceptionCode;
  RtlUnwind(frame, nullptr, rec, nullptr);
  __builtin_longjmp(host->resume, 1);
}

}  // namespace seh_catch

// Runs fn(arg); returns the code of a structured exception that left it, or
// 0 when it returned. fn must own no C++ objects: they are not destroyed.
__attribute__((noinline)) inline DWORD catchStructured(void (*fn)(void*), void* arg) {
  seh_catch::HostFrame host{};
  NT_TIB* tib = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
  host.record.Next = tib->ExceptionList;
  host.record.Handler = seh_catch::hostFrameHandler;
  if (__builtin_setjmp(host.resume) == 0) {
    tib->ExceptionList = &host.record;
    fn(arg);
  }
  tib = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
  tib->ExceptionList = host.record.Next;
  return host.code;
}
