// The guarded accesses' handler, and the guard pages they trip set again.
#include "access_frame.h"
#include "last_error.h"

namespace {

// ExceptionFlags bits of a handler call that cannot continue or unwinds.
constexpr DWORD NOT_RESUMABLE = EXCEPTION_NONCONTINUABLE | 0x2 | 0x4;
constexpr uint32_t PAGE_MASK = 0xFFFFF000u;  // 4 KiB pages on x86

// The faults an access of script memory can raise. A touch of the last
// guard page of the calling thread's own stack raises a stack overflow (the
// stack cannot grow further), though the access itself used no stack.
bool isMemoryFault(DWORD code) {
  return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_GUARD_PAGE ||
         code == EXCEPTION_IN_PAGE_ERROR || code == EXCEPTION_STACK_OVERFLOW;
}

// Tripping a guard page clears its guard (it is a one-shot alarm, and a
// thread's stack grows through it); set it again, leaving the thread's last
// error as it was. For the last guard page of a stack this is what the C
// runtime's _resetstkoflw does after an overflow.
void rearmGuard(uint32_t address) {
  KeepLastError keep;
  MEMORY_BASIC_INFORMATION m;
  void* page = reinterpret_cast<void*>(address & PAGE_MASK);
  if (VirtualQuery(page, &m, sizeof m) == sizeof m && m.State == MEM_COMMIT &&
      !(m.Protect & (PAGE_GUARD | PAGE_NOACCESS))) {
    DWORD old;
    VirtualProtect(page, 1, m.Protect | PAGE_GUARD, &old);
  }
}

}  // namespace

bool accessCompleted(int code, const AccessFrame& frame) {
  if (code == 0) return true;
  if (frame.code == EXCEPTION_GUARD_PAGE || frame.code == EXCEPTION_STACK_OVERFLOW)
    rearmGuard(frame.address);
  return false;
}

extern "C" EXCEPTION_DISPOSITION __cdecl kxAccessHandler(EXCEPTION_RECORD* record,
                                                         void* establisher, CONTEXT* context,
                                                         void*) {
  // Only the access routine runs while the record is on the chain, so an
  // exception that reaches it was raised by that access.
  if ((record->ExceptionFlags & NOT_RESUMABLE) || !isMemoryFault(record->ExceptionCode))
    return ExceptionContinueSearch;
  auto* frame = static_cast<AccessFrame*>(establisher);
  frame->code = record->ExceptionCode;
  frame->address = record->NumberParameters >= 2
                       ? static_cast<uint32_t>(record->ExceptionInformation[1])
                       : 0;
  context->Eip = frame->resume;
  context->Eax = frame->code;
  return ExceptionContinueExecution;
}
