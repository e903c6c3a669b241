// The system's probes behind canRead, canWrite and canReadString.
#include "probe.h"
#include <windows.h>
#include "errors.h"
#include "base_state.h"

bool canRead(uint32_t address, uint32_t n) {
  return !IsBadReadPtr(reinterpret_cast<const void*>(address), n);
}

bool canWrite(uint32_t address, uint32_t n) {
  return !IsBadWritePtr(reinterpret_cast<void*>(address), n);
}

bool canReadString(uint32_t address, uint32_t maxLength) {
  return !IsBadStringPtrA(reinterpret_cast<const char*>(address), maxLength);
}

int badPointer(BaseState* inst) {
  if (!inst->ignoreBadPointers) return ERR_BAD_POINTER;
  inst->lastError = ERR_BAD_POINTER;
  return 0;
}
