// Raw memory for scripts: blocks of their own, copies of the table and the
// heap, copy and fill, and the three probes. Every address is probed first.
#include <windows.h>
#include <cstring>
#include "commands.h"
#include "../base/errors.h"
#include "instance.h"
#include "../base/memory.h"
#include "../base/guarded_access.h"
#include "../base/probe.h"

namespace {

// Whether a range can be written without a probe first: in one page a
// write that faults has stored nothing.
bool writable(uint32_t address, uint32_t n) {
  return withinOnePage(address, n) || canWrite(address, n);
}

// Copies n bytes when the source can be read and the destination written,
// and tells whether it did; a copy that faults all the same (memory gone
// bad meanwhile) counts as refused.
bool copied(uint32_t destination, uint32_t source, uint32_t n) {
  return canRead(source, n) && writable(destination, n) &&
         guardedCopy(reinterpret_cast<void*>(destination), reinterpret_cast<const void*>(source), n);
}

// Copies n bytes from a block of blockSize bytes to a script's address.
int copyOut(const CommandCall& call, const void* block, uint32_t blockSize) {
  if (int rc = requireHeap(call.inst)) return rc;
  int32_t n = call.args[1].intValue;
  uint32_t destination = static_cast<uint32_t>(call.args[0].intValue);
  if (n < 0) return ERR_BAD_BLOCK_SIZE;
  if (n > 0) {
    uint32_t source = reinterpret_cast<uint32_t>(block);
    if (static_cast<uint32_t>(n) > blockSize || !copied(destination, source, n))
      if (int rc = badPointer(call.inst)) return rc;
  }
  setIntResult(call.result, 1);
  return 0;
}

}  // namespace

int kxGetIDMem(const CommandCall& call) {
  const ExtenderInstance* inst = instanceOf(call);
  return copyOut(call, inst->identTable,
                 static_cast<uint32_t>(inst->identCapacity) * sizeof(IdentEntry));
}

int kxGetHeapMem(const CommandCall& call) {
  return copyOut(call, call.inst->heap, static_cast<uint32_t>(call.inst->heapSize));
}

int kxMemAlloc(const CommandCall& call) {
  ExtenderInstance* inst = instanceOf(call);
  int32_t size = call.args[0].intValue;
  if (size < 1) return ERR_BAD_BLOCK_SIZE;
  for (void*& block : inst->memBlocks) {
    if (block) continue;
    block = kxAlloc(static_cast<uint32_t>(size));
    setIntResult(call.result, static_cast<int32_t>(reinterpret_cast<uint32_t>(block)));
    return 0;
  }
  return ERR_MEM_BLOCKS_FULL;
}

int kxMemFree(const CommandCall& call) {
  void* address = reinterpret_cast<void*>(call.args[0].intValue);
  if (!address) return ERR_NOT_MEM_BLOCK;
  for (void*& block : instanceOf(call)->memBlocks) {
    if (block != address) continue;
    block = kxFree(block);
    setIntResult(call.result, static_cast<int32_t>(reinterpret_cast<uint32_t>(block)));
    return 0;
  }
  return ERR_NOT_MEM_BLOCK;
}

// kxMemCopy(destination, source, n): overlapping ranges copy as through a buffer.
int kxMemCopy(const CommandCall& call) {
  uint32_t destination = static_cast<uint32_t>(call.args[0].intValue);
  uint32_t source = static_cast<uint32_t>(call.args[1].intValue);
  int32_t n = call.args[2].intValue;
  if (n < 0) return ERR_BAD_BLOCK_SIZE;
  if (n > 0) {
    if (!copied(destination, source, static_cast<uint32_t>(n)))
      if (int rc = badPointer(call.inst)) return rc;
  }
  setIntResult(call.result, 1);
  return 0;
}

// kxMemFill(address, n, value): the low 8 bits of value.
int kxMemFill(const CommandCall& call) {
  uint32_t address = static_cast<uint32_t>(call.args[0].intValue);
  int32_t n = call.args[1].intValue;
  if (n < 0) return ERR_BAD_BLOCK_SIZE;
  if (n > 0) {
    uint32_t count = static_cast<uint32_t>(n);
    if (!writable(address, count) ||
        !guardedFill(reinterpret_cast<void*>(address), static_cast<uint8_t>(call.args[2].intValue),
                     count))
      if (int rc = badPointer(call.inst)) return rc;
  }
  setIntResult(call.result, 1);
  return 0;
}

namespace {

// A probe's answer, non-zero when the memory cannot be used. The probes set
// no last error, so kxDllLastError gets the thread's own as it stands.
int probeResult(const CommandCall& call, bool usable) {
  instanceOf(call)->dllLastError = static_cast<int32_t>(GetLastError());
  setIntResult(call.result, usable ? 0 : 1);
  return 0;
}

// A count as the system's probes take it: unsigned, so a negative one is huge.
uint32_t countOf(const HostValue& v) { return static_cast<uint32_t>(v.intValue); }

}  // namespace

int kxIsBadStringPtr(const CommandCall& call) {
  return probeResult(call, canReadString(static_cast<uint32_t>(call.args[0].intValue),
                                         countOf(call.args[1])));
}

int kxIsBadReadPtr(const CommandCall& call) {
  return probeResult(call, canRead(static_cast<uint32_t>(call.args[0].intValue),
                                   countOf(call.args[1])));
}

int kxIsBadWritePtr(const CommandCall& call) {
  return probeResult(call, canWrite(static_cast<uint32_t>(call.args[0].intValue),
                                    countOf(call.args[1])));
}
