// Raw memory for scripts: blocks of their own, copies of the table and the
// heap, copy and fill, and the three probes. Every address is probed first.
#include <windows.h>
#include <cstring>
#include "commands.h"
#include "../base/errors.h"
#include "instance.h"
#include "../base/memory.h"
#include "../base/probe.h"

namespace {

// Copies n bytes from a block of blockSize bytes to a script's address.
int copyOut(const CommandCall& call, const void* block, uint32_t blockSize) {
  if (int rc = requireHeap(call.inst)) return rc;
  int32_t n = call.args[1].intValue;
  uint32_t destination = static_cast<uint32_t>(call.args[0].intValue);
  if (n < 0) return ERR_BAD_BLOCK_SIZE;
  if (n > 0) {
    uint32_t source = reinterpret_cast<uint32_t>(block);
    if (static_cast<uint32_t>(n) > blockSize || !canRead(source, n) || !canWrite(destination, n)) {
      if (int rc = badPointer(call.inst)) return rc;
    } else {
      std::memcpy(reinterpret_cast<void*>(destination), block, static_cast<size_t>(n));
    }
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
    if (!canRead(source, n) || !canWrite(destination, n)) {
      if (int rc = badPointer(call.inst)) return rc;
    } else {
      std::memmove(reinterpret_cast<void*>(destination), reinterpret_cast<void*>(source),
                   static_cast<size_t>(n));
    }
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
    if (!canWrite(address, n)) {
      if (int rc = badPointer(call.inst)) return rc;
    } else {
      std::memset(reinterpret_cast<void*>(address), call.args[2].intValue & 0xFF,
                  static_cast<size_t>(n));
    }
  }
  setIntResult(call.result, 1);
  return 0;
}

namespace {

// The system's answer to a probe, and its last error kept for kxDllLastError.
int probeResult(const CommandCall& call, BOOL bad) {
  instanceOf(call)->dllLastError = static_cast<int32_t>(GetLastError());
  setIntResult(call.result, bad);
  return 0;
}

}  // namespace

int kxIsBadStringPtr(const CommandCall& call) {
  return probeResult(call, IsBadStringPtrA(reinterpret_cast<LPCSTR>(call.args[0].intValue),
                                           static_cast<UINT_PTR>(call.args[1].intValue)));
}

int kxIsBadReadPtr(const CommandCall& call) {
  return probeResult(call, IsBadReadPtr(reinterpret_cast<const void*>(call.args[0].intValue),
                                        static_cast<UINT_PTR>(call.args[1].intValue)));
}

int kxIsBadWritePtr(const CommandCall& call) {
  return probeResult(call, IsBadWritePtr(reinterpret_cast<void*>(call.args[0].intValue),
                                         static_cast<UINT_PTR>(call.args[1].intValue)));
}
