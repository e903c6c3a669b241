// Memory probes and the accesses they guard: memory a script can reach is
// read and written only under the access guard (guarded_access.h), so a bad
// pointer, or memory that goes bad while a command runs, never faults the
// extender. The probes change nothing: they write no byte, and a guard page
// counts as unreadable and keeps its guard.
#pragma once
#include <cstdint>

#include "base_state.h"

// A length that probes a text up to its terminator, however far that is.
constexpr uint32_t ANY_LENGTH = 0xFFFFFFFFu;

// The whole range lies inside the instance's variable heap, which is always
// readable and writable: a check that spares the probes and the guard.
inline bool heapHolds(const BaseState* inst, uint32_t address, uint32_t n) {
  uint32_t start = reinterpret_cast<uint32_t>(inst->heap);
  uint32_t size = static_cast<uint32_t>(inst->heapSize);
  return inst->heap && address - start <= size && size - (address - start) >= n;
}

// The range lies within one 4 KiB page (or is empty). Protection is kept by
// page, so a write there that faults has stored nothing: such a write is its
// own probe.
inline bool withinOnePage(uint32_t address, uint32_t n) {
  return n == 0 || ((address & 0xFFFu) + (n - 1) <= 0xFFFu);
}

// A write of the range may go ahead unprobed: it lies in the heap or in one page.
inline bool writesWhole(const BaseState* inst, uint32_t address, uint32_t n) {
  return withinOnePage(address, n) || heapHolds(inst, address, n);
}

// The whole range can be read: one byte of every page it covers is read
// under the guard.
bool canRead(uint32_t address, uint32_t n);
// The whole range can be written: committed, writable and not a guard page
// as the system describes each region, and every page readable. Writes nothing.
bool canWrite(uint32_t address, uint32_t n);
// The text up to its terminator, or maxLength characters, can be read.
bool canReadString(uint32_t address, uint32_t maxLength);

// Copies n bytes at address to `to` (inside the heap directly, elsewhere
// under the guard); false when they cannot be read.
bool readBytes(const BaseState* inst, void* to, uint32_t address, uint32_t n);
// Copies n bytes from `from` to address the same way; false when they
// cannot be written (bytes before a fault may have been written: probe a
// range that spans pages first).
bool writeBytes(const BaseState* inst, uint32_t address, const void* from, uint32_t n);

// Moves n bytes from one address to another as memmove does, the same way;
// false when either range faulted.
bool moveBytes(const BaseState* inst, uint32_t to, uint32_t from, uint32_t n);

// A failed probe: ERR_BAD_POINTER when bad pointers are not tolerated;
// otherwise records 713 in lastError and returns 0, and the caller answers
// with its substitute result.
int badPointer(BaseState* inst);
