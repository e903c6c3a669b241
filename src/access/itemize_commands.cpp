// Itemizing: the elements of an array, or of the memory a pointer points
// to, as one delimited text built in one exactly sized block.
#include <cstring>
#include "access_commands.h"
#include "../base/errors.h"
#include "../base/numtext.h"
#include "../base/probe.h"
#include "../types/resolve.h"
#include "convert.h"
#include "format_element.h"

namespace {


// How the items are made from the elements.
enum ItemForm {
  FORM_NUMBER,      // formatElement of a simple element
  FORM_FIXED_TEXT,  // a character array's text, at most its size - 1 characters
  FORM_TEXT_POINTER,  // the whole text a character pointer points to
};

// The element sequence to itemize.
struct ItemSource {
  uint32_t base;               // address of element 0
  const IdentEntry* element;   // the element type
  ItemForm form;               // how one element becomes an item
  uint32_t stride;             // bytes from one element to the next
};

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

// The text of item i and its length; numbers and bad-pointer items are made
// in textBuffer. Fails only for an unreadable string pointer not tolerated;
// a tolerated one sets *badSeen, and the caller leaves 713 behind only when
// the whole list is made.
int itemText(AccessState* inst, const ItemSource& s, int32_t i, bool measuring,
             const char** text, uint32_t* length, bool* badSeen) {
  const auto* element = reinterpret_cast<const uint8_t*>(s.base + static_cast<uint32_t>(i) * s.stride);
  *text = "";
  *length = 0;
  switch (s.form) {
    case FORM_NUMBER:
      *text = inst->textBuffer;
      *length = static_cast<uint32_t>(
          measuring ? elementTextLength(element, s.element->kind, s.element->size, inst->textBuffer)
                    : formatElement(element, s.element->kind, s.element->size, inst->textBuffer));
      return 0;
    case FORM_FIXED_TEXT: {
      const char* chars = reinterpret_cast<const char*>(element);
      *text = chars;
      uint32_t most = s.stride ? s.stride - 1 : 0;
      const void* zero = std::memchr(chars, 0, most);
      *length = zero ? static_cast<uint32_t>(static_cast<const char*>(zero) - chars) : most;
      return 0;
    }
    case FORM_TEXT_POINTER: {
      uint32_t pointer;
      std::memcpy(&pointer, element, sizeof pointer);
      if (canReadString(pointer, ANY_LENGTH)) {
        *text = reinterpret_cast<const char*>(pointer);
        *length = static_cast<uint32_t>(std::strlen(*text));
        return 0;
      }
      if (!inst->ignoreBadPointers) return ERR_BAD_POINTER;
      *badSeen = true;
      *text = inst->textBuffer;
      *length = writeBadPointerText(pointer, inst->textBuffer);
      return 0;
    }
  }
  return 0;
}

// Measures the count items, allocates the exactly sized block and fills it,
// each item followed by the delimiter and the last by the terminator.
int buildItemList(const CommandCall& call, const ResolvedRef& ref, ItemSource s, char delimiter) {
  AccessState* inst = accessOf(call);
  int32_t count = call.args[1].intValue;
  if (count < 1) {
    // Nothing to list: the empty text, and no memory is read.
    setTextResult(call.result, "");
    return 0;
  }
  s.base = ref.address;
  if (ref.typeEntry->kind == KIND_POINTER) {
    if (!canRead(ref.address, 4)) return unreadable(inst, ref.address, call.result);
    std::memcpy(&s.base, reinterpret_cast<const void*>(ref.address), 4);
  }
  // One probe of the whole element range instead of one per element.
  uint64_t span = static_cast<uint64_t>(count) * s.stride;
  if (span > 0xFFFFFFFFu || !canRead(s.base, static_cast<uint32_t>(span)))
    return unreadable(inst, s.base, call.result);

  uint64_t total = 0;
  bool badSeen = false;
  for (int32_t i = 0; i < count; ++i) {
    const char* text;
    uint32_t length;
    if (int rc = itemText(inst, s, i, true, &text, &length, &badSeen)) return rc;
    total += length + 1u;
  }
  if (total > MAX_OBJECT_SIZE) return ERR_HEAP_FULL;
  auto* block = static_cast<char*>(newCallTemp(inst, static_cast<uint32_t>(total)));
  if (!block) return ERR_HEAP_FULL;

  // The fill never writes past the block, even if an item came out longer
  // than it measured.
  char* p = block;
  char* end = block + total;
  for (int32_t i = 0; i < count && p < end; ++i) {
    const char* text;
    uint32_t length;
    if (int rc = itemText(inst, s, i, false, &text, &length, &badSeen)) return rc;
    uint32_t room = static_cast<uint32_t>(end - p);
    if (length > room) length = room;
    std::memcpy(p, text, length);
    p += length;
    if (p < end) *p++ = delimiter;
  }
  end[-1] = '\0';
  if (badSeen) badPointer(inst);  // tolerated: 713 waits for kxLastError
  setTextResult(call.result, block);
  return 0;
}

}  // namespace

// kxItemize(reference, count [, delimiter]): numbers, characters and fixed-size strings.
int kxItemize(const CommandCall& call) {
  char delimiter;
  ResolvedRef ref;
  if (int rc = beginItemize(call, &delimiter, &ref)) return rc;
  const IdentEntry* element = ref.typeEntry->target;
  ItemSource s{0, element, FORM_NUMBER, element->size};
  if (element->kind == KIND_STRUCT) return ERR_NOT_SIMPLE_ELEMENTS;
  if (element->kind == KIND_ARRAY) {
    if (!element->target || element->target->kind != KIND_CHAR) return ERR_NOT_SIMPLE_ELEMENTS;
    s.form = FORM_FIXED_TEXT;
  }
  return buildItemList(call, ref, s, delimiter);
}

// kxStrItemize(reference, count [, delimiter]): character pointers or character arrays.
int kxStrItemize(const CommandCall& call) {
  char delimiter;
  ResolvedRef ref;
  if (int rc = beginItemize(call, &delimiter, &ref)) return rc;
  const IdentEntry* element = ref.typeEntry->target;
  ItemSource s{0, element, FORM_FIXED_TEXT, element->size};
  if (element->kind == KIND_POINTER)
    s.form = FORM_TEXT_POINTER;
  else if (element->kind != KIND_ARRAY)
    return ERR_NOT_ARRAY_OR_POINTER;
  if (!element->target || element->target->kind != KIND_CHAR) return ERR_NOT_CHAR;
  return buildItemList(call, ref, s, delimiter);
}
