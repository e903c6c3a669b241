// Procedure texts: exported names through the procedure cache, addresses
// checked against the memory map so that a wrong number is never a jump
// into data or into nothing.
#include "procedure_lookup.h"
#include "../base/numtext.h"

namespace {

constexpr DWORD EXECUTABLE = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                             PAGE_EXECUTE_WRITECOPY;

}  // namespace

bool isExecutable(uint32_t address) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info)
    return false;
  return info.State == MEM_COMMIT && (info.Protect & EXECUTABLE) != 0 &&
         (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

int procedureAtAddress(const char* text, FARPROC* proc) {
  *proc = nullptr;
  int32_t number;
  if (readInteger(text + 1, &number) != 0) return ERR_NO_PROCEDURE;
  uint32_t address = static_cast<uint32_t>(number);
  if (!isExecutable(address)) return ERR_NO_PROCEDURE;
  *proc = reinterpret_cast<FARPROC>(address);
  return 0;
}
