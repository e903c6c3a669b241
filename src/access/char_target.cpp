// A reference turned into the characters the string commands work on: a
// character, a character array, or the memory behind a character pointer.
#include "char_target.h"
#include <cstring>
#include "../base/errors.h"
#include "../types/resolve.h"
#include "wide_text.h"

namespace {

// Characters are chars or, as an addition, UTF-16 code units; *wide tells which.
bool isTextUnit(const IdentEntry* e, bool* wide) {
  *wide = isWideUnit(e);
  return *wide || (e && e->kind == KIND_CHAR);
}

}  // namespace

int resolveCharTarget(AccessState* inst, const char* reference, CharTarget* out) {
  ResolvedRef ref;
  if (int rc = resolveRef(inst, inst->workBuffer, reference, &ref)) return rc;
  const IdentEntry* type = ref.typeEntry;
  bool wide;
  if (type->kind != KIND_POINTER) {
    const IdentEntry* element = type->kind == KIND_ARRAY ? type->target : type;
    if (ref.size == 0 || !isTextUnit(element, &wide)) return ERR_NOT_CHAR;
    *out = CharTarget{ref.address, type, wide ? ref.size / 2 : ref.size, wide};
    return 0;
  }
  const IdentEntry* pointee = type->target;
  if (!pointee) return ERR_NOT_CHAR;
  if (pointee->kind == KIND_ARRAY) {
    // A pointer to an array type reaches the whole array, count and all.
    if (pointee->size == 0 || !isTextUnit(pointee->target, &wide)) return ERR_NOT_CHAR;
    *out = CharTarget{0, pointee, wide ? pointee->size / 2 : pointee->size, wide};
  } else {
    if (!isTextUnit(pointee, &wide)) return ERR_NOT_CHAR;
    IdentEntry* scratch = &inst->scratchEntry;
    if (!wide) setAnonymous(scratch, KIND_ARRAY, 0, const_cast<IdentEntry*>(pointee), 1, 0, 0);
    *out = CharTarget{0, wide ? pointee : scratch, 0, wide};
  }
  if (readPointer(inst, ref.address, &out->address)) {
    out->address = ref.address;
    return ERR_BAD_POINTER;
  }
  return 0;
}
