// The out-of-line part of call_layout.h: the field names that take a
// callback entry, the passable types and the kind of a call's result.
#include "call_layout.h"
#include <cstring>

namespace {

const char CALLBACK_FIELD[] = "kxCallbackProc";
const char CALLBACK_C_FIELD[] = "kxCallbackProcC";

}  // namespace

uint8_t pointerRole(const char* name) {
  // Most names differ at the first byte: the full compares run rarely.
  if (name[0] != 'k') return MOVE_BYTES;
  if (std::strcmp(name, CALLBACK_FIELD) == 0) return MOVE_CALLBACK;
  if (std::strcmp(name, CALLBACK_C_FIELD) == 0) return MOVE_CALLBACK_C;
  return MOVE_BYTES;
}

bool describeResult(const IdentEntry* type, uint32_t size, uint8_t* kind) {
  bool floating = false;
  if (checkPassableType(type, size, &floating)) {
    *kind = floating ? RESULT_FLOAT : RESULT_INTEGER;
    return true;
  }
  if ((type->kind == KIND_STRUCT || type->kind == KIND_ARRAY) && size == 8) {
    *kind = RESULT_PAIR;
    return true;
  }
  return false;
}

bool checkPassableType(const IdentEntry* type, uint32_t size, bool* floating) {
  bool isFloat;
  switch (type->kind) {
    case KIND_SIGNED:
    case KIND_UNSIGNED:
    case KIND_CHAR:
    case KIND_POINTER:
      if (size != 1 && size != 2 && size != 4) return false;
      isFloat = false;
      break;
    case KIND_FLOAT:
      if (size != 4 && size != 8) return false;
      isFloat = true;
      break;
    default:
      return false;
  }
  if (floating) *floating = isFloat;
  return true;
}
