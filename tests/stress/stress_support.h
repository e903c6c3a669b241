// Shared pieces of the stress tests: the run's settings from the
// environment, memory the tests own or know to be unreachable, a checker of
// the instance's invariants and of every outcome, and a seeded generator.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include "host_fixture.h"
#include "literal_text.h"
#include "host/instance.h"

// A number from the environment, or the fallback when unset or unreadable.
long envNumber(const char* name, long fallback);

// An unsigned 32-bit number from the environment (a seed, as the tests
// print it), or the fallback when unset, unreadable or out of range.
uint32_t envUnsigned(const char* name, uint32_t fallback);

// Addresses with known properties, the same for the whole program.
struct KnownMemory {
  uint32_t unmapped;   // reserved, never committed: neither readable nor writable
  uint32_t readOnly;   // a committed read-only page holding "read-only text"
  uint8_t* owned;      // a writable block of kOwnedSize bytes that only tests use
  uint32_t guarded;    // kGuardedSize bytes of committed pages that keep PAGE_GUARD
  uint32_t noAccess;   // a committed PAGE_NOACCESS page
  static constexpr uint32_t kOwnedSize = 65536;
  static constexpr uint32_t kGuardedSize = 16384;
  // Whether every guarded page still has its guard.
  bool guardsKept() const;
  static const KnownMemory& get();
};

// The instance behind a test host's slot (null after -3).
inline ExtenderInstance* instanceOf(KexalHost& kx) {
  return static_cast<ExtenderInstance*>(*kx.slot());
}

// Whether a failure's text is one of the error table's; success always is.
::testing::AssertionResult wellFormedOutcome(const Outcome& o);

// Whether the instance keeps its invariants: counts within capacities,
// every link of every entry in use inside the table or null, the state
// stack and definition levels within their bounds, no call temp left.
::testing::AssertionResult instanceInvariants(const ExtenderInstance* inst);

// Small, fast, replayable generator (xorshift32).
class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed ? seed : 0x9E3779B9u) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
  bool chance(uint32_t percent) { return below(100) < percent; }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) { return items[below(N)]; }
  template <class T>
  const T& pick(const std::vector<T>& items) { return items[below(items.size())]; }

 private:
  uint32_t s_;
};

// An address anywhere at all; confined, one in the reserved unmapped range
// or the lowest 64 KB, where nothing is ever mapped, so that what a read
// there answers does not depend on the test's own memory.
inline uint32_t wildAddress(Rng& rng, bool confined) {
  if (!confined) return rng.next();
  return rng.chance(50) ? KnownMemory::get().unmapped + rng.below(65536) : rng.below(65536);
}

// Whether [address, address + n) lies inside [base, base + size).
inline bool within(uint32_t address, uint32_t n, uint32_t base, uint32_t size) {
  return address >= base && n <= size && address - base <= size - n;
}

// Whether [address, address + n) and [base, base + size) share a byte.
inline bool overlaps(uint32_t address, uint32_t n, uint32_t base, uint32_t size) {
  return n && size && (address - base < size || base - address < n);
}

// The handle of the table entry with this name and role, 0 when none.
uint32_t handleOf(KexalHost& kx, const char* name, uint32_t role = ENTRY_TYPE);

// What a failing command must leave as it was.
struct Snapshot {
  int32_t identCount, heapUsed, heapSize, identCapacity, stateDepth, defLevel, pack, tolerate;
  int32_t lastError;
  const void* defEntry;
  const void* heap;
  std::vector<const void*> blocks;  // memory blocks, then callback-item blocks
};
Snapshot snapshotOf(const ExtenderInstance* inst);

// The parts of the instance a failure of the named command changed beyond
// what it may keep (a variable whose initial value failed stays defined);
// empty when none.
std::string changedByFailure(const Snapshot& before, const Snapshot& after,
                             const std::string& name, int code);

// The x87 tag word: 0xFFFF when every register is empty, as it must be
// between calls.
uint16_t fpuTags();
