// The identifier table: lookups, handles and the one way entries are added.
#include "ident.h"
#include <cstring>
#include "../base/errors.h"
#include "../base/text.h"
#include "ident_index.h"

IdentEntry* entryByHandle(const TypesState* inst, uint32_t handle) {
  uint32_t index = handle & 0xFFFF;
  if (index >= static_cast<uint32_t>(inst->identCount)) return nullptr;
  IdentEntry* e = &inst->identTable[index];
  return e->handle == handle ? e : nullptr;
}

IdentEntry* lookupIdent(const TypesState* inst, uint32_t mask, const char* name) {
  bool indexed;
  IdentEntry* found = indexLookup(inst, mask, name, &indexed);
  if (indexed) return found;
  for (int32_t i = 0; i < inst->identCount; ++i) {
    IdentEntry* e = &inst->identTable[i];
    if ((e->flags & mask) && sameName(e->name, name)) return e;
  }
  return nullptr;
}

IdentEntry* findField(IdentEntry* field, const char* name) {
  for (; field; field = field->next)
    if (sameName(field->name, name)) return field;
  return nullptr;
}

namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// 0, or the code that the name rules give for this name.
int checkName(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0) return ERR_BLANK_IDENT;
  if (n > IDENT_NAME_MAX) return ERR_NAME_TOO_LONG;
  if (!isNameStart(name[0])) return ERR_INVALID_IDENT;
  for (size_t i = 1; i < n; ++i)
    if (!isNameChar(name[i])) return ERR_INVALID_IDENT;
  return 0;
}

}  // namespace

int addEntry(TypesState* inst, uint32_t flags, uint16_t kind, uint32_t size,
             uint32_t offset, const char* name, IdentEntry* target, uint16_t align,
             IdentEntry** out) {
  if (inst->identCount >= inst->identCapacity) return ERR_TABLE_FULL;
  if (int rc = checkName(name)) return rc;
  if ((flags & ENTRY_NAMED) && lookupIdent(inst, ENTRY_NAMED, name)) return ERR_ALREADY_DEFINED;
  int32_t index = inst->identCount;
  if (index > 0xFFFF) return ERR_TABLE_FULL;
  syncIdentIndex(inst);  // the slot may still be indexed under a forgotten name
  IdentEntry* e = &inst->identTable[index];
  std::strcpy(e->name, name);
  e->flags = flags;
  e->kind = kind;
  e->size = size;
  e->offset = offset;
  e->target = target;
  e->align = align;
  e->handle = (inst->identSerial & 0xFFFF0000u) | static_cast<uint32_t>(index);
  inst->identSerial += 0x10000;
  inst->identCount = index + 1;
  raiseGeneration(inst);
  *out = e;
  return 0;
}

namespace {

// Puts a structure back to the state of an empty declaration.
void makeEmpty(IdentEntry* e) {
  e->target = nullptr;
  e->size = 0;
  e->align = 1;
}

}  // namespace

// Only two kinds of link point from an entry to a later one: a structure's
// first field, and a field's next one; every other link names an entry that
// existed when its holder was made. So the links into forgotten entries are
// found among the forgotten fields: the first one of each list, and the one
// that follows a field that remains.
void forgetEntries(TypesState* inst, int32_t before) {
  IdentEntry* end = inst->identTable + inst->identCount;
  for (int32_t i = inst->identCount; i < before; ++i) {
    IdentEntry* f = &inst->identTable[i];
    if (!(f->flags & ENTRY_FIELD) || f->prev >= end) continue;
    IdentEntry* owner = &inst->identTable[inst->fieldOwner[i]];
    if (owner >= end) continue;
    // A structure declared empty and completed after the push lost all its
    // fields; a definition begun before the push and completed after it
    // lost its later fields, so its list is cut. Either way the structure
    // goes back to the empty declaration, since its size counted them.
    if (f->prev) f->prev->next = nullptr;
    makeEmpty(owner);
  }
}
