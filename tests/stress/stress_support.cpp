// The known memory, the invariant checker and the outcome checker of the
// stress tests.
#include "stress_support.h"
#include <cstdlib>
#include <cstring>
#include "base/errors.h"
#include "calls/callback_items.h"

// Base 0 lets the text choose its own base: "16" and "0x10" both give 16, while "010" is octal and
// gives 8. The whole text has to be used up, so "12x" gives the fallback rather than 12.
long envNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  long v = std::strtol(text, &end, 0);
  return (end && *end == '\0') ? v : fallback;
}

// The first character must be a digit, which turns away signs and leading spaces that strtoull
// would accept; a negative number would otherwise wrap into a large positive one. Parsing in 64
// bits keeps 4294967296 distinguishable from 4294967295, so the first gives the fallback and the
// second is returned.
uint32_t envUnsigned(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (!text || *text < '0' || *text > '9') return fallback;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 0);
  return (end && *end == '\0' && v <= 0xFFFFFFFFull) ? static_cast<uint32_t>(v) : fallback;
}

// The blocks are made once, on the first call, and kept until the process ends, so an address
// taken from here can be held across tests.
const KnownMemory& KnownMemory::get() {
  static KnownMemory m = [] {
    KnownMemory k{};
    // The size matches the 65536 offsets that wildAddress adds to this base, so a confined address
    // in this half stays inside the reservation.
    k.unmapped = reinterpret_cast<uint32_t>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS));
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // The text has to go in while the page is still writable; after the VirtualProtect below, this
    // copy would fault.
    std::strcpy(static_cast<char*>(page), "read-only text");
    DWORD old = 0;
    VirtualProtect(page, 4096, PAGE_READONLY, &old);
    k.readOnly = reinterpret_cast<uint32_t>(page);
    k.owned = static_cast<uint8_t*>(VirtualAlloc(nullptr, kOwnedSize, MEM_COMMIT | MEM_RESERVE,
                                                 PAGE_READWRITE));
    // The system clears PAGE_GUARD from a page on the first access to it, so a single stray touch
    // leaves a trace that guardsKept can find later.
    k.guarded = reinterpret_cast<uint32_t>(VirtualAlloc(
        nullptr, kGuardedSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE | PAGE_GUARD));
    k.noAccess = reinterpret_cast<uint32_t>(
        VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
    return k;
  }();
  return m;
}

// VirtualQuery reads the protection without touching the page, so the check does not use up the
// guard it looks for. One query per 4096-byte page covers the block in four steps.
bool KnownMemory::guardsKept() const {
  for (uint32_t at = guarded; at < guarded + kGuardedSize; at += 4096) {
    MEMORY_BASIC_INFORMATION m{};
    VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m);
    if (!(m.Protect & PAGE_GUARD)) return false;
  }
  return true;
}

::testing::AssertionResult wellFormedOutcome(const Outcome& o) {
  if (o.completions != 1)
    return ::testing::AssertionFailure() << "completion ran " << o.completions << " times";
  if (o.status == 0) {
    uint32_t f = o.typeFlags;
    if (f != VALUE_INT && f != VALUE_TEXT && f != (VALUE_INT | VALUE_TEXT) && f != VALUE_FLOAT)
      return ::testing::AssertionFailure() << "success with typeFlags " << f;
    if ((f & VALUE_TEXT) && o.stringAddress == 0)
      return ::testing::AssertionFailure() << "text result without a text";
    // An integer that also carries text is compared as unsigned: 3000000000 arrives as intValue
    // -1294967296, and the cast turns it back into the number that the text must show.
    if (f == (VALUE_INT | VALUE_TEXT) &&
        o.text != std::to_string(static_cast<uint32_t>(o.intValue)))
      return ::testing::AssertionFailure()
             << "integer and text disagree: " << o.intValue << " and '" << o.text << "'";
    return ::testing::AssertionSuccess();
  }
  // A failure must carry text alone, and that text must equal the table's message for its code
  // exactly, so a message with anything added or cut off is refused.
  int code = o.errorCode();
  if (o.status != -3 || o.typeFlags != VALUE_TEXT || !errorMessageOf(code) ||
      o.text != errorText(code))
    return ::testing::AssertionFailure() << "not an error of the table: status " << o.status
                                         << ", flags " << o.typeFlags << ", text '" << o.text
                                         << "'";
  return ::testing::AssertionSuccess();
}

namespace {

// Whether a link is null or names an entry of the table.
bool linkInTable(const ExtenderInstance* inst, const IdentEntry* link) {
  if (!link) return true;
  // The range runs to the capacity, not the count, so a link to a slot not in use passes here.
  // Testing at >= base first keeps the subtraction from wrapping, and the remainder test refuses a
  // pointer into the middle of an entry.
  uint32_t base = reinterpret_cast<uint32_t>(inst->identTable);
  uint32_t at = reinterpret_cast<uint32_t>(link);
  uint32_t bytes = static_cast<uint32_t>(inst->identCapacity) * sizeof(IdentEntry);
  return at >= base && at - base < bytes && (at - base) % sizeof(IdentEntry) == 0;
}

}  // namespace

::testing::AssertionResult instanceInvariants(const ExtenderInstance* inst) {
  auto fail = [] { return ::testing::AssertionFailure(); };
  if (!inst) return fail() << "no instance in the slot";
  if (inst->callTemp) return fail() << "callTemp left after the call";
  if (inst->states.depth < 0 || inst->states.depth > MAX_STATES)
    return fail() << "state depth " << inst->states.depth;
  if (inst->pack != 1 && inst->pack != 2 && inst->pack != 4 && inst->pack != 8)
    return fail() << "pack " << inst->pack;
  if (inst->ignoreBadPointers != 0 && inst->ignoreBadPointers != 1)
    return fail() << "ignoreBadPointers " << inst->ignoreBadPointers;
  if (inst->lastError != 0 && inst->lastError != ERR_BAD_POINTER)
    return fail() << "lastError " << inst->lastError;
  if (!inst->workBuffer) return fail() << "no work area";
  for (const CbItemsBlock* b : inst->cbItemBlocks) {
    if (!b) continue;
    if (b->itemCount < 1 || b->itemCount > 32) return fail() << "cbitems count " << b->itemCount;
    if (b->stringsUsed < 0 || b->stringsUsed > b->stringsCapacity)
      return fail() << "cbitems strings " << b->stringsUsed << " of " << b->stringsCapacity;
  }
  // Without a heap the table and all its sizes must be zero, and the check ends here because
  // everything below reads the table.
  if (!inst->heap) {
    if (inst->identTable || inst->identCapacity || inst->identCount || inst->heapSize ||
        inst->heapUsed)
      return fail() << "no heap, yet table or sizes left";
    return ::testing::AssertionSuccess();
  }
  if (!inst->identTable) return fail() << "heap without a table";
  if (inst->identCapacity < MIN_IDENT_CAPACITY || inst->identCapacity > MAX_IDENT_CAPACITY)
    return fail() << "capacity " << inst->identCapacity;
  if (inst->identCount < 0 || inst->identCount > inst->identCapacity)
    return fail() << "count " << inst->identCount << " of " << inst->identCapacity;
  if (inst->heapSize < MIN_HEAP_SIZE || inst->heapUsed < 0 || inst->heapUsed > inst->heapSize)
    return fail() << "heap " << inst->heapUsed << " of " << inst->heapSize;
  if (inst->def.level < 0 || inst->def.level >= MAX_DEF_LEVELS)
    return fail() << "definition level " << inst->def.level;
  if (!linkInTable(inst, inst->def.entry)) return fail() << "defEntry outside the table";
  if (!linkInTable(inst, inst->charEntry) || !linkInTable(inst, inst->lpstrEntry))
    return fail() << "built-in entries outside the table";
  for (int i = 0; i < inst->identCount; ++i) {
    const IdentEntry& e = inst->identTable[i];
    // The name is cut at 32 characters for the message, so a damaged entry without a terminator
    // cannot make the report run on.
    if (!linkInTable(inst, e.target) || !linkInTable(inst, e.next) || !linkInTable(inst, e.prev))
      return fail() << "entry " << i << " '" << std::string(e.name, strnlen(e.name, 32))
                    << "' links outside the table";
    // Compared for equality, not as a mask: an entry has exactly one role.
    if (e.flags != ENTRY_TYPE && e.flags != ENTRY_FIELD && e.flags != ENTRY_VARIABLE)
      return fail() << "entry " << i << " has flags " << e.flags;
    if (e.kind < KIND_SIGNED || e.kind > KIND_ARRAY)
      return fail() << "entry " << i << " has kind " << e.kind;
    // The low 16 bits of a handle are the entry's index: at index 5, handle 0x30005 passes and
    // 0x30006 fails.
    if ((e.handle & 0xFFFF) != static_cast<uint32_t>(i))
      return fail() << "entry " << i << " has handle " << e.handle;
    // Offsets count from the start of the heap, hence base 0: in a heap of 65536 bytes, an 8-byte
    // variable can start at 65528 at the latest.
    if (e.flags == ENTRY_VARIABLE &&
        !within(e.offset, e.size, 0, static_cast<uint32_t>(inst->heapSize)))
      return fail() << "variable " << i << " outside the heap";
  }
  return ::testing::AssertionSuccess();
}

// The search runs from the newest entry down, so the latest of several entries with the same name
// wins. The role is a mask, so a caller may combine several.
uint32_t handleOf(KexalHost& kx, const char* name, uint32_t role) {
  const ExtenderInstance* inst = instanceOf(kx);
  if (!inst || !inst->identTable) return 0;
  for (int i = inst->identCount - 1; i >= 0; --i) {
    const IdentEntry& e = inst->identTable[i];
    if ((e.flags & role) && std::strcmp(e.name, name) == 0) return e.handle;
  }
  return 0;
}


Snapshot snapshotOf(const ExtenderInstance* inst) {
  Snapshot s{inst->identCount, inst->heapUsed, inst->heapSize, inst->identCapacity,
             inst->states.depth, inst->def.level, inst->pack, inst->ignoreBadPointers,
             inst->lastError, inst->def.entry, inst->heap, {}};
  // Blocks are kept as addresses in slot order, so a later comparison notices one freed, added or
  // moved, but not a change to its contents.
  for (const void* b : inst->memBlocks) s.blocks.push_back(b);
  for (const void* b : inst->cbItemBlocks) s.blocks.push_back(b);
  return s;
}

std::string changedByFailure(const Snapshot& a, const Snapshot& b, const std::string& name,
                             int code) {
  bool defines = name == "kxDef" || name == "kxStrDef";
  bool conversion = code == 713 || code == 720 || code == 744 || code == 726 || code == 730 ||
                    code == 724 || code == 703 || code == 705 || code == 701 || code == 718;
  std::string c;
  // Only one new entry is excused, and only if heap use did not shrink: a count going from 10 to
  // 11 passes, while 10 to 12 is reported.
  if (defines && conversion && b.identCount == a.identCount + 1 && b.heapUsed >= a.heapUsed) {
    // the variable stays
  } else {
    if (a.identCount != b.identCount) c += " identCount";
    if (a.heapUsed != b.heapUsed) c += " heapUsed";
  }
  if (a.heapSize != b.heapSize || a.identCapacity != b.identCapacity || a.heap != b.heap)
    c += " heap";
  if (a.stateDepth != b.stateDepth) c += " stateDepth";
  if (a.defLevel != b.defLevel || a.defEntry != b.defEntry) c += " definition";
  if (a.pack != b.pack || a.tolerate != b.tolerate) c += " settings";
  if (a.lastError != b.lastError) c += " lastError";
  if (a.blocks != b.blocks) c += " blocks";
  return c;
}

// fnstenv masks the floating-point exceptions after storing the environment, so fldenv loads it
// back to leave the unit as it was. In the 28-byte layout the tag word sits at offset 8, low byte
// first.
uint16_t fpuTags() {
  uint8_t env[28];
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env));
  return static_cast<uint16_t>(env[8] | env[9] << 8);
}
