// Life of the types layer's part of an instance.
#include "types_setup.h"
#include "../base/memory.h"
#include "builtins.h"
#include "ident.h"
#include "ident_index.h"
#include "work_area.h"

bool initTypesState(TypesState* s) {
  s->workBuffer = static_cast<uint8_t*>(kxAlloc(WORK_AREA_SIZE));
  s->pack = 8;
  s->generation = 1;
  return s->workBuffer != nullptr;
}

bool createIdentTable(TypesState* s, int32_t capacity) {
  // The table and, behind it in the same block, the owners of its fields.
  auto* table = static_cast<IdentEntry*>(
      kxAlloc(static_cast<uint32_t>(capacity) * (sizeof(IdentEntry) + sizeof(uint16_t))));
  if (!table) return false;
  s->identTable = table;
  s->fieldOwner = reinterpret_cast<uint16_t*>(table + capacity);
  s->identCapacity = capacity;
  s->identCount = 0;
  s->def.entry = nullptr;
  raiseGeneration(s);
  createIdentIndex(s);
  registerBuiltinTypes(s);
  return true;
}

void releaseIdentTable(TypesState* s) {
  if (s->identTable) s->identTable = static_cast<IdentEntry*>(kxFree(s->identTable));
  s->fieldOwner = nullptr;
  s->identCapacity = 0;
  s->identCount = 0;
  raiseGeneration(s);
  freeIdentIndex(s);
}

void releaseTypesState(TypesState* s) {
  releaseIdentTable(s);
  if (s->workBuffer) s->workBuffer = static_cast<uint8_t*>(kxFree(s->workBuffer));
}
