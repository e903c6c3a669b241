// The argument slots of each field and the store of the result: the one
// place where field kinds and return types turn into machine-level moves.
#include "call_layout.h"
#include <cstring>
#include "passable_type.h"
#include "../base/errors.h"

namespace {

const char CALLBACK_FIELD[] = "kxCallbackProc";
const char CALLBACK_C_FIELD[] = "kxCallbackProcC";

// MOVE_CALLBACK, MOVE_CALLBACK_C or MOVE_BYTES for a pointer field's name.
uint8_t pointerRole(const char* name) {
  // Most names differ at the first byte: the full compares run rarely.
  if (name[0] != 'k') return MOVE_BYTES;
  if (std::strcmp(name, CALLBACK_FIELD) == 0) return MOVE_CALLBACK;
  if (std::strcmp(name, CALLBACK_C_FIELD) == 0) return MOVE_CALLBACK_C;
  return MOVE_BYTES;
}

}  // namespace

bool describeField(const IdentEntry* field, SlotMove* move) {
  uint32_t size = field->size;
  uint8_t role = MOVE_BYTES;
  switch (field->kind) {
    case KIND_SIGNED:
    case KIND_UNSIGNED:
    case KIND_CHAR:
      if (size != 1 && size != 2 && size != 4) return false;
      break;
    case KIND_FLOAT:
      if (size != 4 && size != 8) return false;
      break;
    case KIND_POINTER:
      if (size != 4) return false;
      role = pointerRole(field->name);
      break;
    case KIND_STRUCT:  // a structure or union, by value
      if (size == 0 || size > MAX_ARG_AREA_BYTES) return false;
      break;
    default:  // arrays: C never passes them by value
      return false;
  }
  move->offset = field->offset;
  move->bytes = size;
  move->role = role;
  return true;
}

int planArea(const IdentEntry* first, AreaPlan* plan) {
  AreaPlan p{};
  for (const IdentEntry* f = first; f; f = f->next) {
    SlotMove m;
    if (!describeField(f, &m)) return ERR_BAD_PARAM_TYPE;
    p.bytes += 4 * slotsOf(m);
    if (p.bytes > MAX_ARG_AREA_BYTES) return ERR_BAD_PARAM_TYPE;
    p.callbackMoves += m.role == MOVE_CALLBACK;
    p.callbackCMoves += m.role == MOVE_CALLBACK_C;
  }
  *plan = p;
  return 0;
}

// A kxCallbackProcC field takes effect only where the structure has no
// kxCallbackProc field, and only alone: every structure that the stdcall
// entry served keeps being served the same way.
uint8_t callbackRole(const AreaPlan& plan) {
  if (plan.callbackMoves > 0) return MOVE_CALLBACK;
  if (plan.callbackCMoves == 1) return MOVE_CALLBACK_C;
  return 0;
}

uint32_t* placeMove(const SlotMove& m, const uint8_t* base, uint32_t* slot, uint8_t role,
                    uint32_t callbackAddress) {
  if (role && m.role == role) {
    *slot = callbackAddress;
    return slot + 1;
  }
  const uint8_t* from = base + m.offset;
  uint32_t v[2] = {0, 0};  // no sign widening: the upper bytes stay zero
  // Copies of a constant size, which the compiler turns into moves.
  switch (m.bytes) {
    case 1: std::memcpy(v, from, 1); break;
    case 2: std::memcpy(v, from, 2); break;
    case 4: std::memcpy(v, from, 4); break;
    case 8:
      std::memcpy(v, from, 8);
      slot[1] = v[1];
      break;
    default: {  // a structure or union of another size
      uint32_t n = slotsOf(m);
      slot[n - 1] = 0;
      std::memcpy(slot, from, m.bytes);
      return slot + n;
    }
  }
  slot[0] = v[0];
  return slot + slotsOf(m);
}

void fillArea(const IdentEntry* first, const uint8_t* base, uint32_t* slot, uint8_t role,
              uint32_t callbackAddress) {
  for (const IdentEntry* f = first; f; f = f->next) {
    SlotMove m{};
    describeField(f, &m);  // planArea accepted every field
    slot = placeMove(m, base, slot, role, callbackAddress);
  }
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

void storeResult(const CallState& s, const ResultMove& r) {
  void* to = reinterpret_cast<void*>(r.address);
  switch (r.kind) {
    case RESULT_FLOAT:
      if (r.size == 4) {
        float f = static_cast<float>(s.st0);
        std::memcpy(to, &f, 4);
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
