// A reference turned into the characters the string commands work on: a
// character, a character array, or the memory behind a character pointer.
#include "char_target.h"
#include <cstring>
#include "../base/errors.h"
#include "../types/resolve.h"

int resolveCharTarget(AccessState* inst, const char* reference, CharTarget* out) {
  ResolvedRef ref;
  if (int rc = resolveRef(inst, inst->workBuffer, reference, &ref)) return rc;
  const IdentEntry* type = ref.typeEntry;
  if (type->kind != KIND_POINTER) {
    const IdentEntry* element = type->kind == KIND_ARRAY ? type->target : type;
    if (ref.size == 0 || !element || element->kind != KIND_CHAR) return ERR_NOT_CHAR;
    *out = CharTarget{ref.address, type, ref.size};
    return 0;
  }
  const IdentEntry* pointee = type->target;
  if (!pointee) return ERR_NOT_CHAR;
  if (pointee->kind == KIND_ARRAY) {
    // A pointer to an array type reaches the whole array, count and all.
    if (pointee->size == 0 || !pointee->target || pointee->target->kind != KIND_CHAR)
      return ERR_NOT_CHAR;
    *out = CharTarget{0, pointee, pointee->size};
  } else {
    if (pointee->kind != KIND_CHAR) return ERR_NOT_CHAR;
    IdentEntry* scratch = &inst->scratchEntry;
    setAnonymous(scratch, KIND_ARRAY, 0, const_cast<IdentEntry*>(pointee), 1, 0, 0);
    *out = CharTarget{0, scratch, 0};
  }
  if (readPointer(inst, ref.address, &out->address)) {
    out->address = ref.address;
    return ERR_BAD_POINTER;
  }
  return 0;
}
