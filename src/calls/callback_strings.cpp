// The strings area of a callback-item block: a chain of areas, so that a
// text once stored keeps its address for the life of the block.
#include <cstring>
#include "callback_items.h"
#include "../base/memory.h"

namespace {

// The prefix of the newest area.
StringsArea* newestArea(const CbItemsBlock* block) {
  return reinterpret_cast<StringsArea*>(block->strings) - 1;
}

}  // namespace

char* newStringsArea(uint32_t bytes) {
  // Room for the prefix, the total rounded down to 16.
  if (bytes > (MAX_OBJECT_SIZE & ~0xFu)) return nullptr;
  auto* area = static_cast<StringsArea*>(kxAlloc(bytes + sizeof(StringsArea)));
  if (!area) return nullptr;
  area->bytes = bytes;
  return reinterpret_cast<char*>(area + 1);
}

// A text that does not fit starts a further area of step × ⌈(length + 1) / step⌉
// bytes; the tail left in the full area counts as used, so stringsUsed and
// stringsCapacity stay totals over the chain.
char* reserveCbText(CbItemsBlock* block, uint32_t length) {
  uint64_t need = uint64_t{length} + 1;
  uint64_t used = static_cast<uint32_t>(block->stringsUsed);
  uint64_t capacity = static_cast<uint32_t>(block->stringsCapacity);
  if (used + need > capacity) {
    uint64_t step = static_cast<uint32_t>(block->stringsStep);
    uint64_t growth = step * ((need + step - 1) / step);
    if (capacity + growth > MAX_OBJECT_SIZE) return nullptr;
    char* fresh = newStringsArea(static_cast<uint32_t>(growth));
    if (!fresh) return nullptr;
    reinterpret_cast<StringsArea*>(fresh)[-1].older = newestArea(block);
    block->strings = fresh;
    used = capacity;
    capacity += growth;
    block->stringsCapacity = static_cast<int32_t>(capacity);
  }
  uint64_t areaStart = capacity - newestArea(block)->bytes;
  char* copy = block->strings + (used - areaStart);
  copy[length] = '\0';
  block->stringsUsed = static_cast<int32_t>(used + need);
  return copy;
}

char* storeCbText(CbItemsBlock* block, const char* text, uint32_t length) {
  char* copy = reserveCbText(block, length);
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

void freeStringsAreas(CbItemsBlock* block) {
  if (!block->strings) return;
  StringsArea* area = newestArea(block);
  while (area) {
    StringsArea* older = area->older;
    kxFree(area);
    area = older;
  }
  block->strings = nullptr;
}
