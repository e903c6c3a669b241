// The test hooks of test_hooks.h. The unit-test program links this file
// itself, so its allocator stands in for the product's (base/memory.cpp,
// which the linker then never takes from the core library) and its guarded
// accesses for the product's (base/guarded_access.cpp).
#include "test_hooks.h"
#include <cstring>
#include "base/guarded_access.h"
#include "base/memory.h"
#include "calls/callback.h"
#include "calls/dll_call.h"

namespace {

int32_t gAllocationsBeforeFailure = -1;  // see kxFailAllocationAfter

// Whether the test hook makes this allocation fail.
bool injectedFailure() {
  if (gAllocationsBeforeFailure < 0) return false;
  return gAllocationsBeforeFailure-- == 0;
}

// The arena of kxUseArena: each block in whole pages of its own with an
// uncommitted page behind it, cut from one reserved region in order; a freed
// block is cleared and reused, newest first among blocks of its page count.
// The same requests get the same addresses, and a stray read past a block
// meets that block's own bytes or nothing, never the allocator's records.
struct ArenaBlock {
  uint32_t requested;  // bytes asked for
  uint32_t sizeClass;  // the block spans kPage << sizeClass bytes, this header included
};
constexpr uint32_t kHeader = 16;  // keeps every block 16-byte aligned
constexpr uint32_t kPage = 4096;
constexpr int kClasses = 20;

struct Arena {
  uint8_t* base;
  uint32_t size;
  uint32_t used;
  void* freeLists[kClasses];  // each free block holds the next one in its first bytes
} gArena;

bool inArena(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return gArena.base && b >= gArena.base && b < gArena.base + gArena.size;
}

ArenaBlock* headerOf(void* p) {
  return reinterpret_cast<ArenaBlock*>(static_cast<uint8_t*>(p) - kHeader);
}

uint32_t blockBytes(uint32_t sizeClass) { return kPage << sizeClass; }

void* arenaAlloc(uint32_t size) {
  uint32_t c = 0;
  while (c < kClasses - 1 && blockBytes(c) - kHeader < size) ++c;
  if (blockBytes(c) - kHeader < size) return nullptr;
  uint8_t* block;
  if (gArena.freeLists[c]) {
    block = static_cast<uint8_t*>(gArena.freeLists[c]);
    std::memcpy(&gArena.freeLists[c], block, sizeof(void*));
  } else {
    uint32_t span = blockBytes(c) + kPage;  // the block and its uncommitted page
    if (gArena.size - gArena.used < span) return nullptr;
    block = gArena.base + gArena.used;
    if (!VirtualAlloc(block, blockBytes(c), MEM_COMMIT, PAGE_READWRITE)) return nullptr;
    gArena.used += span;
  }
  auto* h = reinterpret_cast<ArenaBlock*>(block);
  h->requested = size;
  h->sizeClass = c;
  return block + kHeader;  // fresh pages and cleared blocks are zero
}

void arenaFree(void* p) {
  ArenaBlock* h = headerOf(p);
  uint32_t c = h->sizeClass;
  std::memset(h, 0, blockBytes(c));
  std::memcpy(h, &gArena.freeLists[c], sizeof(void*));
  gArena.freeLists[c] = h;
}

void* arenaRealloc(void* block, uint32_t newSize) {
  ArenaBlock* h = headerOf(block);
  if (newSize <= blockBytes(h->sizeClass) - kHeader) {
    if (newSize < h->requested)
      std::memset(static_cast<uint8_t*>(block) + newSize, 0, h->requested - newSize);
    h->requested = newSize;
    return block;
  }
  void* grown = arenaAlloc(newSize);
  if (!grown) return nullptr;
  std::memcpy(grown, block, h->requested);
  arenaFree(block);
  return grown;
}

}  // namespace

void kxFailAllocationAfter(int32_t successes) { gAllocationsBeforeFailure = successes; }

void kxUseArena(void* base, uint32_t size) {
  if (gArena.used) VirtualFree(gArena.base, gArena.used, MEM_DECOMMIT);
  std::memset(&gArena, 0, sizeof gArena);
  gArena.base = static_cast<uint8_t*>(base);
  gArena.size = base ? size : 0;
}

void* kxAlloc(uint32_t size) {
  if (injectedFailure()) return nullptr;
  return gArena.base ? arenaAlloc(size) : GlobalAlloc(GPTR, size);
}

void* kxRealloc(void* block, uint32_t newSize) {
  if (injectedFailure()) return nullptr;
  if (inArena(block)) return arenaRealloc(block, newSize);
  return GlobalReAlloc(block, newSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
}

void* kxFree(void* block) {
  if (!inArena(block)) return GlobalFree(block);
  arenaFree(block);
  return nullptr;
}

int runGuardedBody(GuardedBody body, void* arg, HMODULE loadedHere, bool acceptCallbackCode) {
  SlotMove move{0, 4, MOVE_BYTES};
  CallRun run{};
  run.proc = reinterpret_cast<uint32_t>(body);
  run.fields = reinterpret_cast<const uint8_t*>(&arg);
  run.areaBytes = 4;
  run.stdcallFlag = 0;
  run.moves = &move;
  run.moveCount = 1;
  GuardFrame frame = openGuard(loadedHere, acceptCallbackCode);
  int code = kxRunCall(&frame, &run);
  closeGuard(&frame);
  return code ? code : static_cast<int>(run.eax);
}

int setupCallback(ExtenderInstance* inst, const char* cbReturnRef, const char* cbParamsRef,
                  CbItemsBlock* cbItems, int32_t maxCalls, CallbackContext** out) {
  *out = nullptr;
  CallbackTargets targets;
  if (int rc = resolveCallbackTargets(inst, cbReturnRef, cbParamsRef, &targets)) return rc;
  return openCallback(inst, targets, cbItems, maxCalls, out);
}

namespace {

int32_t gAccessesBeforeSpoil = -1;  // see kxSpoilAccessAfter
void (*gSpoil)() = nullptr;

// Runs spoil() when its access has come, then opens the access's record.
AccessFrame spoiledFrame() {
  if (gAccessesBeforeSpoil >= 0 && gAccessesBeforeSpoil-- == 0 && gSpoil) gSpoil();
  AccessFrame frame;  // linked and filled in by the access routine and its handler
  frame.handler = reinterpret_cast<void*>(&kxAccessHandler);
  return frame;
}

}  // namespace

void kxSpoilAccessAfter(int32_t accesses, void (*spoil)()) {
  gAccessesBeforeSpoil = accesses;
  gSpoil = spoil;
}

bool guardedCopy(void* dst, const void* src, uint32_t n) {
  AccessFrame frame = spoiledFrame();
  return accessCompleted(kxAccessCopy(&frame, dst, src, n), frame);
}

bool guardedFill(void* dst, uint8_t value, uint32_t n) {
  AccessFrame frame = spoiledFrame();
  return accessCompleted(kxAccessFill(&frame, dst, value, n), frame);
}

bool guardedTextLength(const char* s, uint32_t max, uint32_t* length) {
  AccessFrame frame = spoiledFrame();
  return accessCompleted(kxAccessLength(&frame, s, max, length), frame);
}

bool guardedTextCopy(char* dst, const char* src, uint32_t max, uint32_t* length) {
  AccessFrame frame = spoiledFrame();
  return accessCompleted(kxAccessCopyText(&frame, dst, src, max, length), frame);
}

bool guardedWideLength(const uint16_t* s, uint32_t max, uint32_t* length) {
  AccessFrame frame = spoiledFrame();
  return accessCompleted(kxAccessLengthW(&frame, s, max, length), frame);
}
