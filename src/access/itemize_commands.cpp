// Itemizing: the elements of an array, or of the memory a pointer points
// to, as one delimited text built in one exactly sized block.
#include <cstring>
#include "access_commands.h"
#include "../base/errors.h"
#include "../base/numtext.h"
#include "../base/guarded_access.h"
#include "../base/probe.h"
#include "../types/resolve.h"
#include "convert.h"
#include "format_element.h"
#include "wide_text.h"

namespace {


// How the items are made from the elements.
enum ItemForm {
  FORM_NUMBER,      // formatElement of a simple element
  FORM_FIXED_TEXT,  // a character array's text, at most its size - 1 characters
  FORM_TEXT_POINTER,  // the whole text a character pointer points to
  FORM_WIDE_FIXED,    // a UTF-16 array's text converted, at most its units - 1
  FORM_WIDE_POINTER,  // the whole UTF-16 text a pointer points to, converted
};

// The element sequence to itemize.
struct ItemSource {
  uint32_t base;               // address of element 0
  const IdentEntry* element;   // the element type
  ItemForm form;               // how one element becomes an item
  uint32_t stride;             // bytes from one element to the next
  uint32_t span;               // bytes from element 0 to the end of the last
  bool held;                   // all elements lie in the heap: read directly
};

// itemText's answer for an element that could not be read: the elements were
// probed a moment ago, so the list answers as that probe would have.
constexpr int ELEMENT_GONE = -1;
// fillItems's answer for a text that went bad after it was measured.
constexpr int ITEMS_STALE = -2;

// Steps common to both commands before the element check: the delimiter
// (tested before the heap), the heap, the reference, an array or pointer.
int beginItemize(const CommandCall& call, char* delimiter, ResolvedRef* ref) {
  *delimiter = '\t';
  if (hasArg(call, 2)) {
    const char* text = argText(call, 2);
    if (!*text) return ERR_BAD_DELIMITER;
    *delimiter = text[0];
  }
  if (int rc = resolveArg(call, 0, ref)) return rc;
  clearCallTemp(call.inst);
  const IdentEntry* type = ref->typeEntry;
  if ((type->kind != KIND_ARRAY && type->kind != KIND_POINTER) || !type->target)
    return ERR_NOT_ARRAY_OR_POINTER;
  return 0;
}

// Elements outside the heap come over under the guard a window at a time,
// instead of one guarded access per element.
struct ElementWindow {
  uint32_t start = 0;     // address of the first byte held
  uint32_t bytes = 0;     // bytes held, 0 for none
  uint8_t data[256];      // copy of [start, start + bytes)
};

// The size bytes (at most 8) of the element at address: in place inside the
// heap, else from the window, refilled up to the end of the element range
// when it does not hold them; null when they cannot be read any more.
const uint8_t* elementBytes(const ItemSource& s, ElementWindow* w, uint32_t address,
                            uint32_t size) {
  if (s.held) return reinterpret_cast<const uint8_t*>(address);
  uint32_t offset = address - w->start;
  if (offset < w->bytes && w->bytes - offset >= size) return w->data + offset;
  uint32_t left = s.base + s.span - address;
  uint32_t n = left < sizeof w->data ? left : sizeof w->data;
  w->bytes = 0;
  if (!guardedCopy(w->data, reinterpret_cast<const void*>(address), n)) return nullptr;
  w->start = address;
  w->bytes = n;
  return w->data;
}

// The item of a string pointer that cannot be read: refused unless bad
// pointers are tolerated; tolerated, its bad-pointer text in textBuffer,
// with *badSeen set.
int badPointerItem(AccessState* inst, uint32_t pointer, const char** text, uint32_t* length,
                   bool* badSeen) {
  if (!inst->ignoreBadPointers) return ERR_BAD_POINTER;
  *badSeen = true;
  *text = inst->textBuffer;
  *length = writeBadPointerText(pointer, inst->textBuffer);
  return 0;
}

// A wide item: its text converted, measured (out null) or written into out,
// at most room bytes and cut between characters.
int wideItem(AccessState* inst, const ItemSource& s, ElementWindow* w, uint32_t element,
             char* out, uint32_t room, const char** text, uint32_t* length, bool* badSeen) {
  uint32_t at = element;
  uint32_t scan = s.stride / 2;
  uint32_t keep = scan ? scan - 1 : 0;
  if (s.form == FORM_WIDE_POINTER) {
    const uint8_t* pointer = elementBytes(s, w, element, 4);
    if (!pointer) return ELEMENT_GONE;
    std::memcpy(&at, pointer, sizeof at);
    scan = keep = ANY_LENGTH;
  }
  WideText units;
  int rc = readWideText(inst, at, scan, keep, &units);
  if (rc == ERR_BAD_POINTER) {
    if (s.form == FORM_WIDE_FIXED) return ELEMENT_GONE;
    return badPointerItem(inst, at, text, length, badSeen);
  }
  if (rc) return rc;
  uint32_t n = wideFitting(inst, units.units, units.length, out ? room : ANY_LENGTH, length);
  if (out) wideToHost(inst, units.units, n, out, *length);
  *text = out;
  return 0;
}

// The text of item i: numbers and bad-pointer items are made in textBuffer
// (*length their length); other texts stay where they lie (*inPlace), and
// *length is their length when measuring, else the most to copy; a wide
// text is converted straight into out (room bytes) when filling. An element
// that cannot be read any more gives ELEMENT_GONE; an unreadable string
// pointer fails when not tolerated, and a tolerated one sets *badSeen (the
// caller leaves 713 behind only when the whole list is made).
int itemText(AccessState* inst, const ItemSource& s, ElementWindow* w, int32_t i,
             char* out, uint32_t room, const char** text, uint32_t* length, bool* inPlace,
             bool* badSeen) {
  bool measuring = out == nullptr;
  uint32_t element = s.base + static_cast<uint32_t>(i) * s.stride;
  *text = "";
  *length = 0;
  *inPlace = false;
  switch (s.form) {
    case FORM_NUMBER: {
      uint32_t size = s.element->size;
      const uint8_t* at = elementBytes(s, w, element, size < 8 ? size : 8);
      if (!at) return ELEMENT_GONE;
      *text = inst->textBuffer;
      *length = static_cast<uint32_t>(
          measuring ? elementTextLength(at, s.element->kind, size, inst->textBuffer)
                    : formatElement(at, s.element->kind, size, inst->textBuffer));
      return 0;
    }
    case FORM_FIXED_TEXT: {
      const char* chars = reinterpret_cast<const char*>(element);
      uint32_t most = s.stride ? s.stride - 1 : 0;
      *text = chars;
      *length = most;
      if (!s.held) {
        *inPlace = true;
        if (measuring && !guardedTextLength(chars, most, length)) return ELEMENT_GONE;
        return 0;
      }
      const void* zero = std::memchr(chars, 0, most);
      if (zero) *length = static_cast<uint32_t>(static_cast<const char*>(zero) - chars);
      return 0;
    }
    case FORM_TEXT_POINTER: {
      const uint8_t* at = elementBytes(s, w, element, 4);
      if (!at) return ELEMENT_GONE;
      uint32_t pointer;
      std::memcpy(&pointer, at, sizeof pointer);
      *text = reinterpret_cast<const char*>(pointer);
      *inPlace = true;
      *length = ANY_LENGTH;
      if (!measuring || guardedTextLength(*text, ANY_LENGTH, length)) return 0;
      *inPlace = false;
      return badPointerItem(inst, pointer, text, length, badSeen);
    }
    case FORM_WIDE_FIXED:
    case FORM_WIDE_POINTER:
      return wideItem(inst, s, w, element, out, room, text, length, badSeen);
  }
  return 0;
}

// Fills the block of total bytes with the count items, each followed by the
// delimiter and the last by the terminator; never writes past the block,
// even if an item came out longer than it measured. An in-place text that
// has gone bad since it was measured gives ITEMS_STALE when `remeasure`,
// else its bad-pointer item as far as it fits. 0 or an error code.
int fillItems(AccessState* inst, const ItemSource& s, int32_t count, char delimiter,
              char* block, uint32_t total, bool remeasure, bool* badSeen) {
  ElementWindow window;
  char* p = block;
  char* end = block + total;
  for (int32_t i = 0; i < count && p < end; ++i) {
    const char* text;
    uint32_t length;
    bool inPlace;
    uint32_t room = static_cast<uint32_t>(end - p);
    if (int rc = itemText(inst, s, &window, i, p, room, &text, &length, &inPlace, badSeen))
      return rc;
    if (length > room) length = room;
    if (inPlace && !guardedTextCopy(p, text, length, &length)) {
      if (s.form == FORM_FIXED_TEXT) return ELEMENT_GONE;
      if (!inst->ignoreBadPointers) return ERR_BAD_POINTER;
      if (remeasure) return ITEMS_STALE;
      *badSeen = true;
      inPlace = false;
      length = writeBadPointerText(reinterpret_cast<uint32_t>(text), inst->textBuffer);
      text = inst->textBuffer;
      if (length > room) length = room;
    }
    if (!inPlace && text != p) std::memcpy(p, text, length);
    p += length;
    if (p < end) *p++ = delimiter;
  }
  end[-1] = '\0';
  return 0;
}

// Measures the count items, allocates the exactly sized block and fills it.
int buildItemList(const CommandCall& call, const ResolvedRef& ref, ItemSource s, char delimiter) {
  AccessState* inst = accessOf(call);
  int32_t count = call.args[1].intValue;
  if (count < 1) {
    // Nothing to list: the empty text, and no memory is read.
    setTextResult(call.result, "");
    return 0;
  }
  s.base = ref.address;
  if (ref.typeEntry->kind == KIND_POINTER && readPointer(inst, ref.address, &s.base))
    return unreadable(inst, ref.address, call.result);
  // One probe of the whole element range instead of one per element.
  uint64_t span = static_cast<uint64_t>(count) * s.stride;
  if (span > 0xFFFFFFFFu || !canRead(s.base, static_cast<uint32_t>(span)))
    return unreadable(inst, s.base, call.result);
  s.span = static_cast<uint32_t>(span);
  s.held = heapHolds(inst, s.base, s.span);

  // The elements were readable when probed; one that is not any more
  // answers as that probe would have. A text that goes bad between the
  // measuring and the filling is measured once more as the bad item it now is.
  for (int attempt = 0;; ++attempt) {
    ElementWindow window;
    uint64_t total = 0;
    bool badSeen = false, inPlace;
    for (int32_t i = 0; i < count; ++i) {
      const char* text;
      uint32_t length;
      int rc = itemText(inst, s, &window, i, nullptr, 0, &text, &length, &inPlace, &badSeen);
      if (rc == ELEMENT_GONE) return unreadable(inst, s.base, call.result);
      if (rc) return rc;
      total += length + 1u;
    }
    if (total > MAX_OBJECT_SIZE) return ERR_HEAP_FULL;
    auto* block = static_cast<char*>(newCallTemp(inst, static_cast<uint32_t>(total)));
    if (!block) return ERR_HEAP_FULL;
    int rc = fillItems(inst, s, count, delimiter, block, static_cast<uint32_t>(total),
                       attempt == 0, &badSeen);
    if (rc == ITEMS_STALE) continue;
    if (rc == ELEMENT_GONE) return unreadable(inst, s.base, call.result);
    if (rc) return rc;
    if (badSeen) badPointer(inst);  // tolerated: 713 waits for kxLastError
    setTextResult(call.result, block);
    return 0;
  }
}

}  // namespace

// kxItemize(reference, count [, delimiter]): numbers, characters and fixed-size strings.
int kxItemize(const CommandCall& call) {
  char delimiter;
  ResolvedRef ref;
  if (int rc = beginItemize(call, &delimiter, &ref)) return rc;
  const IdentEntry* element = ref.typeEntry->target;
  ItemSource s{0, element, FORM_NUMBER, element->size, 0, false};
  if (element->kind == KIND_STRUCT) return ERR_NOT_SIMPLE_ELEMENTS;
  if (element->kind == KIND_ARRAY) {
    if (!element->target || element->target->kind != KIND_CHAR) return ERR_NOT_SIMPLE_ELEMENTS;
    s.form = FORM_FIXED_TEXT;
  }
  return buildItemList(call, ref, s, delimiter);
}

// kxStrItemize(reference, count [, delimiter]): character pointers or
// character arrays, or their UTF-16 forms.
int kxStrItemize(const CommandCall& call) {
  char delimiter;
  ResolvedRef ref;
  if (int rc = beginItemize(call, &delimiter, &ref)) return rc;
  const IdentEntry* element = ref.typeEntry->target;
  if (element->kind != KIND_POINTER && element->kind != KIND_ARRAY)
    return ERR_NOT_ARRAY_OR_POINTER;
  bool pointers = element->kind == KIND_POINTER;
  bool wide = isWideUnit(element->target);
  if (!wide && (!element->target || element->target->kind != KIND_CHAR)) return ERR_NOT_CHAR;
  ItemForm form = wide ? (pointers ? FORM_WIDE_POINTER : FORM_WIDE_FIXED)
                       : (pointers ? FORM_TEXT_POINTER : FORM_FIXED_TEXT);
  return buildItemList(call, ref, ItemSource{0, element, form, element->size, 0, false},
                       delimiter);
}
