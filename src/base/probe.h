// Memory probes: every address a script can reach is asked about before the
// extender touches it, so a bad pointer never faults in the extender.
#pragma once
#include <cstdint>

#include "base_state.h"

// A length that probes a text up to its terminator, however far that is.
constexpr uint32_t ANY_LENGTH = 0xFFFFFFFFu;

// The whole range lies inside the instance's variable heap, which is always
// readable and writable: a check that spares the system's probe.
inline bool heapHolds(const BaseState* inst, uint32_t address, uint32_t n) {
  uint32_t start = reinterpret_cast<uint32_t>(inst->heap);
  uint32_t size = static_cast<uint32_t>(inst->heapSize);
  return inst->heap && address - start <= size && size - (address - start) >= n;
}

bool canRead(uint32_t address, uint32_t n);   // the whole range is readable
bool canWrite(uint32_t address, uint32_t n);  // the whole range is writable
bool canReadString(uint32_t address, uint32_t maxLength);  // text up to NUL or maxLength

// A failed probe: ERR_BAD_POINTER when bad pointers are not tolerated;
// otherwise records 713 in lastError and returns 0, and the caller answers
// with its substitute result.
int badPointer(BaseState* inst);
