// The 64-byte identifier entry: the one record for every named type, field
// and variable, and the type descriptor of any object. Scripts see its raw
// bytes through kxGetIDMem, so its layout is fixed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "../base/limits.h"

// Role bits (IdentEntry::flags); an entry in the table has exactly one.
enum : uint32_t {
  ENTRY_TYPE = 1,       // a named type
  ENTRY_FIELD = 2,      // a field of a structure or union
  ENTRY_VARIABLE = 4,   // a variable stored in the heap
  ENTRY_ANONYMOUS = 8,  // a nameless descriptor built on the fly
};

// The one name space: a type and a variable never share a name.
constexpr uint32_t ENTRY_NAMED = ENTRY_TYPE | ENTRY_VARIABLE;

// Type kinds (IdentEntry::kind).
enum : uint16_t {
  KIND_SIGNED = 1,    // 1, 2 or 4 bytes
  KIND_UNSIGNED = 2,  // 1, 2 or 4 bytes
  KIND_FLOAT = 3,     // 4 or 8 bytes
  KIND_CHAR = 4,      // 1 byte
  KIND_STRUCT = 5,    // structure or union; target = first field
  KIND_POINTER = 6,   // 4 bytes; target = pointed-to type
  KIND_ARRAY = 7,     // target = element type
};

struct IdentEntry {
  char name[IDENT_NAME_MAX + 1];  // NUL-terminated name; anonymous entries keep count here
  uint32_t flags;      // ENTRY_* role
  uint16_t kind;       // KIND_*
  uint16_t align;      // 1, 2, 4 or 8
  uint32_t size;       // object size in bytes
  uint32_t offset;     // field: in the outermost structure; variable: in the heap
  IdentEntry* target;  // struct: first field; pointer: pointee; array: element
  IdentEntry* next;    // field: next field of the same structure
  IdentEntry* prev;    // field: previous field
  uint32_t handle;     // (serial << 16) | table index
};
static_assert(sizeof(void*) == 4, "the entry layout assumes 32-bit addresses");
static_assert(sizeof(IdentEntry) == 64, "IdentEntry is 64 bytes");
static_assert(offsetof(IdentEntry, flags) == 32);
static_assert(offsetof(IdentEntry, kind) == 36);
static_assert(offsetof(IdentEntry, align) == 38);
static_assert(offsetof(IdentEntry, size) == 40);
static_assert(offsetof(IdentEntry, offset) == 44);
static_assert(offsetof(IdentEntry, target) == 48);
static_assert(offsetof(IdentEntry, next) == 52);
static_assert(offsetof(IdentEntry, prev) == 56);
static_assert(offsetof(IdentEntry, handle) == 60);

// The count of an anonymous entry: -1 pointer, 0 plain, n > 0 array of n.
inline int32_t anonCount(const IdentEntry* e) {
  int32_t c;
  std::memcpy(&c, e->name, sizeof c);
  return c;
}
inline void setAnonCount(IdentEntry* e, int32_t c) { std::memcpy(e->name, &c, sizeof c); }

// What a count makes of a type: -1 a pointer to it, 0 the type itself,
// n > 0 an array of n of it. The array's size is taken modulo 2^32; callers
// that must refuse larger sizes check the product first.
struct CountedType {
  uint16_t kind;       // KIND_POINTER, KIND_ARRAY or the type's own kind
  uint16_t align;      // 4 for a pointer, else the type's alignment
  uint32_t size;       // 4, count times the type's size, or its size
  IdentEntry* target;  // the type itself, or for a plain count its target
};
inline CountedType countedType(IdentEntry* t, int32_t count) {
  if (count < 0) return CountedType{KIND_POINTER, 4, 4, t};
  if (count > 0) return CountedType{KIND_ARRAY, t->align, static_cast<uint32_t>(count) * t->size, t};
  return CountedType{t->kind, t->align, t->size, t->target};
}

// Makes e a nameless descriptor (reference literal, cast) of what it names.
inline void setAnonymous(IdentEntry* e, uint16_t kind, uint32_t size, IdentEntry* target,
                         uint16_t align, uint32_t handle, int32_t count) {
  std::memset(e, 0, sizeof *e);
  setAnonCount(e, count);
  e->flags = ENTRY_ANONYMOUS;
  e->kind = kind;
  e->size = size;
  e->target = target;
  e->align = align;
  e->handle = handle;
}
