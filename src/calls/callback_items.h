// Callback-item blocks: the header and item records that collect values at
// every callback, and the routines over their strings area and values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "calls_state.h"
#include "../base/probe.h"
#include "../types/resolve.h"

// One item: an expression and the values it captured.
struct CbItem {
  char* expression;       // reference text in the strings area; null until defined
  int32_t isString;       // non-zero: captures text copies
  int32_t maxBytes;       // 0 = none; text limit with terminator, or bytes per value
  uint8_t* values;        // captured values, one after the other; null until the first
  int32_t valueCount;     // values captured so far
  int32_t valueCapacity;  // values the array can hold
  uint32_t valueType;     // handle of the entry describing one value
  int32_t error;          // 0, or the code that stopped the item
  uint8_t* view;          // slot named by the literal of kxCBItemVar
  int32_t valueSize;      // bytes per value, fixed by the first capture
};
static_assert(sizeof(CbItem) == 40, "CbItem is 40 bytes");
static_assert(offsetof(CbItem, isString) == 4);
static_assert(offsetof(CbItem, maxBytes) == 8);
static_assert(offsetof(CbItem, values) == 12);
static_assert(offsetof(CbItem, valueCount) == 16);
static_assert(offsetof(CbItem, valueCapacity) == 20);
static_assert(offsetof(CbItem, valueType) == 24);
static_assert(offsetof(CbItem, error) == 28);
static_assert(offsetof(CbItem, view) == 32);
static_assert(offsetof(CbItem, valueSize) == 36);

// The block header; itemCount CbItem records follow it in the same allocation.
// The strings area is a chain: each area starts with a StringsArea prefix, and
// `strings` points at the text bytes of the newest one. Texts never move.
struct CbItemsBlock {
  int32_t stringsInitial;      // bytes of the first strings area
  int32_t stringsStep;         // unit in which the strings capacity grows
  char* strings;               // text bytes of the newest area
  int32_t stringsUsed;         // bytes in use, counted over the whole chain
  int32_t stringsCapacity;     // bytes the chain holds
  int32_t initialElements;     // capacity of a new values array (>= 1)
  int32_t additionalElements;  // growth of a full values array (0: never grows)
  int32_t itemCount;           // items that follow, 1..32
};
static_assert(sizeof(CbItemsBlock) == 32, "CbItemsBlock header is 32 bytes");
static_assert(offsetof(CbItemsBlock, stringsStep) == 4);
static_assert(offsetof(CbItemsBlock, strings) == 8);
static_assert(offsetof(CbItemsBlock, stringsUsed) == 12);
static_assert(offsetof(CbItemsBlock, stringsCapacity) == 16);
static_assert(offsetof(CbItemsBlock, initialElements) == 20);
static_assert(offsetof(CbItemsBlock, additionalElements) == 24);
static_assert(offsetof(CbItemsBlock, itemCount) == 28);

// Prefix of one strings area in the chain.
struct StringsArea {
  StringsArea* older;  // the area before this one, or null
  uint32_t bytes;      // text bytes of this area
};
static_assert(sizeof(StringsArea) == 8, "StringsArea prefix is 8 bytes");

// Item i of a block.
inline CbItem* cbItemAt(CbItemsBlock* block, int i) {
  return reinterpret_cast<CbItem*>(block + 1) + i;
}

// Frees the block in slot (0..7) with everything it owns and empties the
// slot; an empty slot is left alone.
void releaseCbItemsBlock(CallsState* inst, int slot);

// Frees every callback-item block with everything it owns, as the release
// of the heap does.
void releaseCbItemBlocks(CallsState* s);

// The block of a handle, or null when the handle is not valid.
CbItemsBlock* cbBlockOf(const CallsState* inst, int32_t handle);

// Allocates a first strings area of `bytes` text bytes; null on failure.
char* newStringsArea(uint32_t bytes);

// Room for length characters and a terminator in the strings area, growing
// the chain when they do not fit; the terminator is written. Returns the
// room, or null when the growth failed (the area is then unchanged).
char* reserveCbText(CbItemsBlock* block, uint32_t length);

// Copies length characters and a terminator into room of reserveCbText.
char* storeCbText(CbItemsBlock* block, const char* text, uint32_t length);

// Frees every area of the chain.
void freeStringsAreas(CbItemsBlock* block);

// An item's resolution kept within one call while the generation holds.
struct KeptItem {
  Generation generation;  // the instance's generation when it was resolved; 0 none
  ResolvedRef ref;        // the resolution
  bool held;              // the value lies in the heap, which stays while the generation does
  bool plain;             // appendHeld takes its values whenever the array has room
};

// The value a resolution names is of the item's fixed size, not cut, and
// lies in the heap (held), which cannot fault: it may be copied in a few
// moves. Holds from the item's first value on for as long as the resolution.
inline bool plainValue(const CbItem* item, const ResolvedRef& ref, bool held) {
  return held && !item->isString && item->valueCount != 0 &&
         ref.size == static_cast<uint32_t>(item->valueSize) &&
         (item->maxBytes == 0 || ref.size <= static_cast<uint32_t>(item->maxBytes));
}

// The common capture in a few moves: a plain value copied into room the
// array already has. False, having changed nothing, when there is no room.
inline bool appendHeld(CbItem* item, const ResolvedRef& ref) {
  if (item->valueCount >= item->valueCapacity) return false;
  uint32_t size = ref.size;
  uint8_t* slot = item->values + static_cast<uint32_t>(item->valueCount) * size;
  const void* from = reinterpret_cast<const void*>(ref.address);
  switch (size) {
    case 4: std::memcpy(slot, from, 4); break;
    case 8: std::memcpy(slot, from, 8); break;
    case 1: *slot = *static_cast<const uint8_t*>(from); break;
    case 2: std::memcpy(slot, from, 2); break;
    default: std::memcpy(slot, from, size); break;
  }
  ++item->valueCount;
  return true;
}

// captureItem past its common case: the expression resolved unless its
// resolution is kept, the value appended whatever it is.
void captureItemAfresh(CallsState* inst, uint8_t* workArea, CbItemsBlock* block, CbItem* item,
                       KeptItem* kept);

// Item i evaluated at one callback: its value appended to the item's values
// array, or the code that stops it recorded in the item. workArea is the
// callback's own resolver scratch. A resolution that read no memory is kept
// in *kept, under the instance's generation, instead of being repeated at
// every callback; one that followed a pointer is made again each time.
// Inline, with its common case first: a kept resolution whose value
// appendHeld takes. True when this capture stopped the item.
inline bool captureItem(CallsState* inst, uint8_t* workArea, CbItemsBlock* block, int i,
                        KeptItem* kept) {
  CbItem* item = cbItemAt(block, i);
  if (item->error) return false;
  if (kept->generation == inst->generation && kept->plain && appendHeld(item, kept->ref)) return false;
  captureItemAfresh(inst, workArea, block, item, kept);
  return item->error != 0;
}
