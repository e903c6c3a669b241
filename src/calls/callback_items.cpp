// Callback-item blocks: the strings area that holds the items' texts, and
// the capture of one item at one callback, its value appended to the item's
// values array or the code that stops it recorded in the item.
#include "callback_items.h"
#include <cstring>
#include "../access/wide_text.h"
#include "../base/errors.h"
#include "../base/guarded_access.h"
#include "../base/memory.h"
#include "../base/probe.h"

CbItemsBlock* cbBlockOf(const CallsState* inst, int32_t handle) {
  uint32_t slot = static_cast<uint32_t>(handle - CB_HANDLE_BASE);
  return slot < MAX_CB_BLOCKS ? inst->cbItemBlocks[slot] : nullptr;
}

void releaseCbItemsBlock(CallsState* inst, int slot) {
  CbItemsBlock* block = inst->cbItemBlocks[slot];
  if (!block) return;
  for (int i = 0; i < block->itemCount; ++i) {
    CbItem* item = cbItemAt(block, i);
    if (item->values) item->values = static_cast<uint8_t*>(kxFree(item->values));
  }
  freeStringsAreas(block);
  kxFree(block);
  inst->cbItemBlocks[slot] = nullptr;
}

void releaseCbItemBlocks(CallsState* s) {
  for (int i = 0; i < MAX_CB_BLOCKS; ++i) releaseCbItemsBlock(s, i);
}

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

namespace {

// Where the value of a capture comes from and what it is.
struct CaptureSource {
  uint32_t address;         // bytes to copy
  uint32_t size;            // value size
  const IdentEntry* type;   // describes one value
};

// A char string item's text, up to its terminator and at most limit - 1
// characters, copied into the strings area; *copied then its address.
int charCopy(CbItemsBlock* block, uint32_t textAddress, uint32_t limit, uint32_t* copied) {
  const char* text = reinterpret_cast<const char*>(textAddress);
  uint32_t length;
  if (limit == 0 || !canReadString(textAddress, limit) ||
      !guardedTextLength(text, limit - 1, &length))
    return 0;
  char* copy = reserveCbText(block, length);
  if (!copy) return ERR_CB_STRINGS_ALLOC;
  // A text gone bad since it was measured keeps its address, as one that
  // could not be read at all.
  if (guardedCopy(copy, text, length)) *copied = reinterpret_cast<uint32_t>(copy);
  return 0;
}

// A wide string item's UTF-16 text, up to its terminator and at most
// limit - 1 units, converted and cut between characters to at most
// maxBytes - 1 bytes, copied into the strings area.
int wideCopy(CallsState* inst, CbItemsBlock* block, uint32_t textAddress, uint32_t limit,
             uint32_t maxBytes, uint32_t* copied) {
  WideText w;
  if (limit == 0 || readWideText(inst, textAddress, limit - 1, limit - 1, &w)) return 0;
  uint32_t bytes;
  uint32_t n = wideFitting(inst, w.units, w.length, maxBytes - 1, &bytes);
  char* copy = reserveCbText(block, bytes);
  if (!copy) return ERR_CB_STRINGS_ALLOC;
  wideToHost(inst, w.units, n, copy, bytes);
  *copied = reinterpret_cast<uint32_t>(copy);
  return 0;
}

// A string item: the text found through the resolved object is copied into
// the strings area (or, when it cannot be read as a string, its address is
// taken as it stands). Chars are copied, the code units of an unsigned
// 2-byte type converted. A pointer that cannot itself be read records 713
// and appends nothing. 0 or the code to record.
int stringSource(CallsState* inst, CbItemsBlock* block, const CbItem* item,
                 const ResolvedRef& ref, CaptureSource* src, uint32_t* copied) {
  uint32_t textAddress = ref.address;
  auto maxBytes = static_cast<uint32_t>(item->maxBytes);
  uint32_t limit = maxBytes;
  bool viaPointer = ref.typeEntry->kind == KIND_POINTER;
  const IdentEntry* charType = ref.typeEntry;
  if (viaPointer || ref.typeEntry->kind == KIND_ARRAY) charType = ref.typeEntry->target;
  bool wide = isWideUnit(charType);
  uint32_t size = wide ? ref.size / 2 : ref.size;  // in characters
  if (!viaPointer && size < limit) limit = size;
  if (!wide && (!charType || charType->kind != KIND_CHAR)) return ERR_NOT_CHAR;
  if (viaPointer && readPointer(inst, ref.address, &textAddress)) return ERR_BAD_POINTER;
  *copied = textAddress;
  int rc = wide ? wideCopy(inst, block, textAddress, limit, maxBytes, copied)
                : charCopy(block, textAddress, limit, copied);
  if (rc) return rc;
  src->address = reinterpret_cast<uint32_t>(copied);
  src->size = 4;
  src->type = inst->lpstrEntry;
  return 0;
}

// Room for one more value, allocating or growing the array; 0 or the code.
// A grown array that moved is followed by `view`, so a literal handed out
// earlier never names freed memory.
int makeRoom(const CbItemsBlock* block, CbItem* item, uint32_t valueSize) {
  if (!item->values) {
    uint64_t bytes = uint64_t{static_cast<uint32_t>(block->initialElements)} * valueSize;
    if (bytes > MAX_OBJECT_SIZE) return ERR_CB_VALUES_ALLOC;
    item->values = static_cast<uint8_t*>(kxAlloc(static_cast<uint32_t>(bytes)));
    if (!item->values) return ERR_CB_VALUES_ALLOC;
    item->valueCapacity = block->initialElements;
    item->valueSize = static_cast<int32_t>(valueSize);
  }
  if (item->valueCount + 1 <= item->valueCapacity) return 0;
  if (block->additionalElements == 0) return ERR_CB_VALUES_FULL;
  uint64_t capacity = uint64_t{static_cast<uint32_t>(item->valueCapacity)} +
                      static_cast<uint32_t>(block->additionalElements);
  uint64_t bytes = capacity * valueSize;
  if (capacity > MAX_OBJECT_SIZE || bytes > MAX_OBJECT_SIZE) return ERR_CB_VALUES_ALLOC;
  void* grown = kxRealloc(item->values, static_cast<uint32_t>(bytes));
  if (!grown) return ERR_CB_VALUES_ALLOC;
  if (item->view == item->values) item->view = static_cast<uint8_t*>(grown);
  item->values = static_cast<uint8_t*>(grown);
  item->valueCapacity = static_cast<int32_t>(capacity);
  return 0;
}

// The item's expression resolved, or false with the code recorded in the item.
bool resolveItem(CallsState* inst, uint8_t* workArea, CbItem* item, ResolvedRef* ref) {
  if (int rc = resolveRef(inst, workArea, item->expression, ref)) {
    item->error = rc;
    return false;
  }
  return true;
}

// Appends the value that a resolved expression names. A value whose size
// differs from the size fixed by the item's first value (the expression now
// names something else) stops the item with 730: the array holds values of
// one size only.
void captureResolved(CallsState* inst, CbItemsBlock* block, CbItem* item,
                     const ResolvedRef& ref) {
  if (plainValue(item, ref, heapHolds(inst, ref.address, ref.size)) && appendHeld(item, ref)) return;
  CaptureSource src{ref.address, ref.size, ref.typeEntry};
  uint32_t copied = 0;  // a string item's value: the address of its text
  if (item->isString) {
    if (int rc = stringSource(inst, block, item, ref, &src, &copied)) {
      item->error = rc;
      return;
    }
  }
  // A value cut to maxBytes keeps the type's full size, zero beyond the cut
  // (values arrays come zero-filled), so a subscript of the kxCBItemVar
  // pointer steps from one callback's value to the next.
  uint32_t kept = src.size;
  if (!item->isString && item->maxBytes != 0 && kept > static_cast<uint32_t>(item->maxBytes))
    kept = static_cast<uint32_t>(item->maxBytes);
  if (item->values && src.size != static_cast<uint32_t>(item->valueSize)) {
    item->error = ERR_REF_TYPE_MISMATCH;
    return;
  }
  if (int rc = makeRoom(block, item, src.size)) {
    item->error = rc;
    return;
  }
  uint8_t* slot = item->values + static_cast<uint32_t>(item->valueCount) * src.size;
  if (!readBytes(inst, slot, src.address, kept)) {
    std::memset(slot, 0, kept);  // bytes read before the fault
    if (kept >= 4) std::memcpy(slot, &src.address, 4);
    item->error = ERR_BAD_POINTER;
  }
  ++item->valueCount;
  if (item->valueCount == 1) {
    if ((src.type->flags & ENTRY_ANONYMOUS) && anonCount(src.type) != 0) {
      item->error = ERR_CB_ILLEGAL_REF;
      item->valueCount = 0;
    } else {
      item->valueType = src.type->handle;
    }
  }
}

}  // namespace

void captureItemAfresh(CallsState* inst, uint8_t* workArea, CbItemsBlock* block, CbItem* item,
                       KeptItem* kept) {
  if (kept->generation != inst->generation) {
    if (!resolveItem(inst, workArea, item, &kept->ref)) return;
    kept->generation = kept->ref.stable && !inst->cachesOff ? inst->generation : 0;
    kept->held = heapHolds(inst, kept->ref.address, kept->ref.size);
  }
  captureResolved(inst, block, item, kept->ref);
  kept->plain = !item->error && plainValue(item, kept->ref, kept->held);
}
