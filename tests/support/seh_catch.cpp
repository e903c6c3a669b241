// The test's own exception handler, standing for the host's, and probes of
// the machine state the extender must leave behind.
#include "seh_catch.h"
#include <setjmp.h>
#include <cstring>

namespace {

// The record on the chain followed by what the handler needs.
struct CatchFrame {
  CatchFrame* prev;  // next older record
  void* handler;     // catchHandler
  jmp_buf resume;    // where the test started the call
  DWORD code;        // exception that reached the handler
};

EXCEPTION_DISPOSITION __cdecl catchHandler(EXCEPTION_RECORD* record, void* establisher,
                                           CONTEXT*, void*) {
  auto* frame = static_cast<CatchFrame*>(establisher);
  if (record->ExceptionFlags & 0x6) return ExceptionContinueSearch;  // being unwound
  frame->code = record->ExceptionCode;
  longjmp(frame->resume, 1);  // unwinds every newer record first
}

}  // namespace

DWORD runCatching(void (*fn)(void*), void* arg) {
  CatchFrame frame;
  std::memset(&frame, 0, sizeof frame);
  frame.handler = reinterpret_cast<void*>(catchHandler);
  asm volatile("movl %%fs:0, %0" : "=r"(frame.prev));
  asm volatile("movl %0, %%fs:0" : : "r"(&frame) : "memory");
  if (setjmp(frame.resume) == 0) fn(arg);
  asm volatile("movl %0, %%fs:0" : : "r"(frame.prev) : "memory");
  return frame.code;
}

uint16_t fpuTagWord() {
  uint8_t env[28];
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
  return static_cast<uint16_t>(env[8] | env[9] << 8);
}

bool testDllLoaded() { return GetModuleHandleA("kxtestdll.dll") != nullptr; }
