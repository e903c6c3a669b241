// The out-of-line part of call_layout.h: the field names that take a
// callback entry, and the kind and the store of a call's result.
#include "call_layout.h"
#include <cstring>
#include "passable_type.h"
#include "../base/errors.h"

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

void storeResult(const ForeignCall& s, const ResultMove& r) {
  void* to = reinterpret_cast<void*>(r.address);
  switch (r.kind) {
    case RESULT_FLOAT:
      if (r.size == 4) {  // rounded from the register itself: through the double would round twice
        std::memcpy(to, &s.st0Float, 4);
      } else {
        std::memcpy(to, &s.st0, 8);
      }
      break;
    case RESULT_PAIR: {
      uint32_t pair[2] = {s.eax, s.edx};
      std::memcpy(to, pair, 8);
      break;
    }
    default:
      std::memcpy(to, &s.eax, r.size);
      break;
  }
}
