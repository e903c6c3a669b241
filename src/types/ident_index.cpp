// The name index of the identifier table: buckets of chained table indices,
// kept in step with the table by trimming and extending to identCount.
#include "ident_index.h"
#include <cstring>
#include "../base/memory.h"
#include "../base/text.h"
#include "ident_entry.h"

namespace {

constexpr int32_t CHAIN_END = -1;     // end of a chain, empty bucket
constexpr int32_t CHAIN_UNNAMED = -2;  // an entry outside the name space

// A multiply-by-33 sum over the text up to its terminator, mixed once at
// the end: names are short, so a cheap step per character counts most.
uint32_t hashName(const char* name) {
  uint32_t h = 5381;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    h = h * 33 + *p;
  h *= 0x9E3779B1u;  // one multiplication spreads the sum; its high half becomes the bucket bits
  return (h >> 16) | (h << 16);
}

// Takes table entry i, the highest so far, into the index.
void indexEntry(IdentIndex* x, const IdentEntry* e, int32_t i) {
  if (!(e->flags & ENTRY_NAMED)) {
    x->chain[i] = CHAIN_UNNAMED;
    return;
  }
  uint32_t h = hashName(e->name);
  uint32_t b = h & x->bucketMask;
  x->hashes[i] = h;
  x->chain[i] = x->heads[b];
  x->heads[b] = i;
}

// Drops entry i, the highest indexed one, so it heads its bucket's chain.
void dropEntry(IdentIndex* x, int32_t i) {
  if (x->chain[i] == CHAIN_UNNAMED) return;
  x->heads[x->hashes[i] & x->bucketMask] = x->chain[i];
}

}  // namespace

void createIdentIndex(TypesState* inst) {
  freeIdentIndex(inst);
  uint32_t capacity = static_cast<uint32_t>(inst->identCapacity);
  uint32_t buckets = 64;
  while (buckets < 2 * capacity) buckets *= 2;
  // One block: the record, the buckets, then the two per-entry arrays.
  uint32_t bytes = sizeof(IdentIndex) + 4 * buckets + 8 * capacity;
  auto* x = static_cast<IdentIndex*>(kxAlloc(bytes));
  if (!x) return;
  x->capacity = static_cast<int32_t>(capacity);
  x->indexed = 0;
  x->bucketMask = buckets - 1;
  x->heads = reinterpret_cast<int32_t*>(x + 1);
  x->chain = x->heads + buckets;
  x->hashes = reinterpret_cast<uint32_t*>(x->chain + capacity);
  std::memset(x->heads, 0xFF, 4 * buckets);
  inst->identIndex = x;
}

void freeIdentIndex(TypesState* inst) {
  if (inst->identIndex) inst->identIndex = static_cast<IdentIndex*>(kxFree(inst->identIndex));
}

void syncIdentIndex(const TypesState* inst) {
  IdentIndex* x = inst->identIndex;
  if (!x) return;
  int32_t count = inst->identCount;
  if (count > x->capacity) count = x->capacity;
  while (x->indexed > count) dropEntry(x, --x->indexed);
  for (; x->indexed < count; ++x->indexed)
    indexEntry(x, &inst->identTable[x->indexed], x->indexed);
}

IdentEntry* indexLookup(const TypesState* inst, uint32_t mask, const char* name,
                        bool* usable) {
  IdentIndex* x = inst->identIndex;
  *usable = x && !inst->cachesOff && (mask & ~ENTRY_NAMED) == 0 &&
            inst->identCount <= x->capacity;
  if (!*usable) return nullptr;
  if (x->indexed != inst->identCount) syncIdentIndex(inst);
  uint32_t h = hashName(name);
  // Chains run from higher to lower entries: the last match is the first
  // that a scan from index 0 would meet.
  IdentEntry* found = nullptr;
  for (int32_t i = x->heads[h & x->bucketMask]; i >= 0; i = x->chain[i]) {
    IdentEntry* e = &inst->identTable[i];
    if ((e->flags & mask) && sameName(e->name, name)) found = e;
  }
  return found;
}
