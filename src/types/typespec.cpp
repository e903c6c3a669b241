// The type text parser.
#include "typespec.h"
#include <cstring>
#include "../base/errors.h"
#include "../base/numtext.h"
#include "ident.h"
#include "work_area.h"

// typeText -> name | name "*" | name "[" dimension "]"
int parseTypeSpec(TypesState* inst, uint8_t* workArea, const char* text, TypeSpec* out) {
  size_t n = std::strlen(text);
  if (n == 0) return ERR_BLANK_IDENT;
  char* scratch = reinterpret_cast<char*>(workArea + WORK_TYPE_TEXT);
  const char* name = text;
  size_t nameLength = n;
  int32_t count = 0;
  if (text[n - 1] == '*') {
    if (n < 2) return ERR_BLANK_IDENT;
    nameLength = n - 1;
    count = -1;
  } else if (text[n - 1] == ']') {
    if (n < 4) return ERR_BLANK_IDENT;
    size_t open = n - 1;
    while (open > 0 && text[open - 1] != '[') --open;
    // No "[" at all: the search stops at the start of the text.
    if (open == 0) return ERR_BAD_ARRAY_SIZE;
    --open;
    size_t dimLength = n - 2 - open;
    if (dimLength > TEXT_MAX) return ERR_TOO_LONG;
    std::memcpy(scratch, text + open + 1, dimLength);
    scratch[dimLength] = '\0';
    if (readInteger(scratch, &count) || count < 1) return ERR_BAD_ARRAY_SIZE;
    nameLength = open;
  }
  if (nameLength > TEXT_MAX) return ERR_TOO_LONG;
  std::memcpy(scratch, name, nameLength);
  scratch[nameLength] = '\0';
  IdentEntry* t = lookupIdent(inst, ENTRY_TYPE, scratch);
  if (!t) return ERR_UNDEFINED_IDENT;
  out->handle = t->handle;
  out->count = count;
  if (count >= 0 && t->size == 0) return ERR_EMPTY_STRUCT;
  // Sizes reach scripts and layouts as int32, so larger arrays are refused.
  if (count > 0 && static_cast<uint64_t>(count) * t->size > MAX_OBJECT_SIZE) return ERR_BAD_ARRAY_SIZE;
  CountedType shape = countedType(t, count);
  out->kind = shape.kind;
  out->size = shape.size;
  out->align = shape.align;
  out->target = shape.target;
  return 0;
}
