// How a call's parameter structure becomes the argument area and how the
// result reaches the return variable: one SlotMove per field and one
// ResultMove per call, the descriptions that building the area from the
// fields and any kept walk of them both use.
#pragma once
#include <cstdint>
#include <cstring>
#include "call_primitive.h"
#include "../base/errors.h"
#include "../base/limits.h"
#include "../types/ident_entry.h"

// What a move places in its slots.
enum : uint8_t {
  MOVE_BYTES = 0,       // the field's bytes
  MOVE_CALLBACK = 1,    // a pointer named kxCallbackProc: the field's bytes, or the
                        // stdcall callback entry when the call has a callback
  MOVE_CALLBACK_C = 2,  // a pointer named kxCallbackProcC: likewise, the cdecl entry
};

// One field's part of the argument area.
struct SlotMove {
  uint32_t offset;  // of the field in the parameter structure
  uint32_t bytes;   // read from there: 1, 2, 4 or 8, or a structure's or union's size
  uint8_t role;     // MOVE_*
};

// The argument area's slots of a field's bytes: rounded up to whole slots,
// the bytes in memory order from the lowest address, the rest zero. This is
// how the 32-bit Windows compilers pass a structure or union by value.
inline uint32_t slotsOf(const SlotMove& m) { return (m.bytes + 3) / 4; }

// MOVE_CALLBACK, MOVE_CALLBACK_C or MOVE_BYTES for a pointer field's name.
uint8_t pointerRole(const char* name);

// The move of one field; false when the field cannot be passed (760):
// arrays, other kinds of unusual sizes, empty structures.
inline bool describeField(const IdentEntry* field, SlotMove* move) {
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

// Copies a field's bytes into its slots (slotsOf) and returns the next
// slot: 1, 2, 4 and 8 bytes as single moves, other sizes (structures and
// unions) as a copy whose last slot is filled up with zeros.
inline uint32_t* copySlots(const uint8_t* from, uint32_t bytes, uint32_t* slot) {
  uint32_t v = 0;  // no sign widening: the upper bytes stay zero
  switch (bytes) {
    case 1: std::memcpy(&v, from, 1); break;
    case 2: std::memcpy(&v, from, 2); break;
    case 4: std::memcpy(&v, from, 4); break;
    case 8:
      std::memcpy(slot, from, 8);
      return slot + 2;
    default: {
      uint32_t n = (bytes + 3) / 4;
      slot[n - 1] = 0;
      std::memcpy(slot, from, bytes);
      return slot + n;
    }
  }
  *slot = v;
  return slot + 1;
}

// What the fields of a parameter structure add up to.
struct AreaPlan {
  uint32_t bytes;         // size of the argument area, 4 per slot
  int32_t callbackMoves;  // fields named kxCallbackProc
  int32_t callbackCMoves;  // fields named kxCallbackProcC
};

// Measures the fields from first along next: 0, or ERR_BAD_PARAM_TYPE for
// a field that cannot be passed or an area beyond MAX_ARG_AREA_BYTES.
inline int planArea(const IdentEntry* first, AreaPlan* plan) {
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


// The move role that receives the callback address in a call with a
// callback: kxCallbackProc fields when there are any (as always), else the
// one kxCallbackProcC field; 0 when neither applies (761). A
// kxCallbackProcC field takes effect only where the structure would be
// refused without it: every structure that the stdcall entry served keeps
// being served the same way.
inline uint8_t callbackRole(const AreaPlan& plan) {
  if (plan.callbackMoves > 0) return MOVE_CALLBACK;
  if (plan.callbackCMoves == 1) return MOVE_CALLBACK_C;
  return 0;
}

// Places one move's slots at slot, reading the field at base; a move of
// the role `role` (0: none) gets callbackAddress instead. Returns the next slot.
inline uint32_t* placeMove(const SlotMove& m, const uint8_t* base, uint32_t* slot, uint8_t role,
                           uint32_t callbackAddress) {
  if (role && m.role == role) {
    *slot = callbackAddress;
    return slot + 1;
  }
  return copySlots(base + m.offset, m.bytes, slot);
}

// Places every field's slots, the first field at the lowest address, as
// placeMove places the moves of describeField; the fields are those that
// planArea accepted. The hot loop of every call: it reads each field's
// kind only for the pointers that may take a callback address.
inline void fillArea(const IdentEntry* first, const uint8_t* base, uint32_t* slot,
                     uint8_t role, uint32_t callbackAddress) {
  for (const IdentEntry* f = first; f; f = f->next) {
    if (role && f->kind == KIND_POINTER && pointerRole(f->name) == role) {
      *slot++ = callbackAddress;
      continue;
    }
    slot = copySlots(base + f->offset, f->size, slot);
  }
}

// How the result registers reach the return variable.
enum : uint8_t {
  RESULT_INTEGER = 0,  // the low 1, 2 or 4 bytes of EAX
  RESULT_FLOAT = 1,    // ST0 as a float (4 bytes) or a double (8)
  RESULT_PAIR = 2,     // EDX:EAX into 8 bytes, EAX at the lower address
};

struct ResultMove {
  uint32_t address;  // of the return variable
  uint32_t size;     // its size in bytes
  uint8_t kind;      // RESULT_*
};

// The result kind of a return variable's type and size: the passable
// types, and an 8-byte structure, union or array, which 64-bit integers
// and 8-byte structures come back in. False: 763.
bool describeResult(const IdentEntry* type, uint32_t size, uint8_t* kind);

// Stores the call's result as the move says.
void storeResult(const ForeignCall& s, const ResultMove& r);
