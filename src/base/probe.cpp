// The probes over the guarded accesses and the system's description of
// memory regions, and the copies between script memory and the extender's.
#include "probe.h"
#include <windows.h>
#include <cstring>
#include "errors.h"
#include "guarded_access.h"
#include "last_error.h"
#include "base_state.h"

namespace {

constexpr uint32_t PAGE_SIZE = 4096;

// Protections under which a committed page can be written.
constexpr DWORD WRITABLE = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                           PAGE_EXECUTE_WRITECOPY;

// The range [address, address + n) stays below 4 GiB; n > 0.
bool fitsAddressSpace(uint32_t address, uint32_t n) { return address + (n - 1) >= address; }

// Every region of the range is committed, writable and no guard page, as
// the system describes it.
bool regionsWritable(uint32_t address, uint32_t last) {
  for (uint32_t at = address;;) {
    MEMORY_BASIC_INFORMATION m;
    if (VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) != sizeof m) return false;
    if (m.State != MEM_COMMIT || !(m.Protect & WRITABLE) || (m.Protect & PAGE_GUARD))
      return false;
    uint32_t end = reinterpret_cast<uint32_t>(m.BaseAddress) + static_cast<uint32_t>(m.RegionSize);
    if (end == 0 || end > last) return true;
    at = end;
  }
}

}  // namespace

bool canRead(uint32_t address, uint32_t n) {
  if (n == 0) return true;
  if (!fitsAddressSpace(address, n)) return false;
  uint32_t last = address + (n - 1);
  for (uint32_t at = address;;) {
    uint8_t sample;
    if (!guardedCopy(&sample, reinterpret_cast<const void*>(at), 1)) return false;
    uint32_t next = (at & ~(PAGE_SIZE - 1)) + PAGE_SIZE;
    if (next == 0 || next > last) return true;
    at = next;
  }
}

bool canWrite(uint32_t address, uint32_t n) {
  if (n == 0) return true;
  if (!fitsAddressSpace(address, n)) return false;
  // A query of an address outside the process's range sets the thread's
  // last error; the probes leave it as they found it.
  bool writable;
  {
    KeepLastError keep;
    writable = regionsWritable(address, address + (n - 1));
  }
  // A committed page may still fail to come in (a mapped file that is gone).
  return writable && canRead(address, n);
}

bool canReadString(uint32_t address, uint32_t maxLength) {
  uint32_t length;
  return guardedTextLength(reinterpret_cast<const char*>(address), maxLength, &length);
}

bool readBytes(const BaseState* inst, void* to, uint32_t address, uint32_t n) {
  const void* from = reinterpret_cast<const void*>(address);
  if (!heapHolds(inst, address, n)) return guardedCopy(to, from, n);
  std::memcpy(to, from, n);
  return true;
}

bool writeBytes(const BaseState* inst, uint32_t address, const void* from, uint32_t n) {
  void* to = reinterpret_cast<void*>(address);
  if (!heapHolds(inst, address, n)) return guardedCopy(to, from, n);
  std::memcpy(to, from, n);
  return true;
}

bool moveBytes(const BaseState* inst, uint32_t to, uint32_t from, uint32_t n) {
  void* dst = reinterpret_cast<void*>(to);
  const void* src = reinterpret_cast<const void*>(from);
  if (!heapHolds(inst, to, n) || !heapHolds(inst, from, n)) return guardedCopy(dst, src, n);
  std::memmove(dst, src, n);
  return true;
}

int badPointer(BaseState* inst) {
  if (!inst->ignoreBadPointers) return ERR_BAD_POINTER;
  inst->lastError = ERR_BAD_POINTER;
  return 0;
}
