// checkPassableType: integers, characters and pointers of 1, 2 or 4 bytes,
// floats of 4 or 8.
#include "passable_type.h"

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
