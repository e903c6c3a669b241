// Structure, union and type definition commands: a structure or union is
// laid out one field per call, with nested unnamed levels up to seven deep.
#include <cstdint>
#include "type_commands.h"
#include "../base/errors.h"
#include "ident.h"
#include "typespec.h"

namespace {

// The value raised to the next multiple of a (a >= 1).
int64_t roundUp(int64_t value, int64_t a) { return (value + a - 1) / a * a; }

// The last field of the list being built, or null when it has none.
// Only kxFieldDef creates field entries and only one definition runs at a
// time, so the newest field entry in the table is the end of the list.
IdentEntry* lastField(const TypesState* inst) {
  if (!inst->def.entry->target) return nullptr;
  for (int32_t i = inst->identCount - 1; i >= 0; --i)
    if (inst->identTable[i].flags & ENTRY_FIELD) return &inst->identTable[i];
  return nullptr;
}

// Starts the definition of a named structure or union (or completes one
// that was declared empty).
int beginDefinition(TypesState* inst, const char* name, bool isUnion) {
  if (inst->def.entry) return ERR_DEF_IN_PROGRESS;
  IdentEntry* e = lookupIdent(inst, ENTRY_TYPE, name);
  if (e) {
    if (e->kind != KIND_STRUCT || e->size != 0) return ERR_ALREADY_DEFINED;
    e->target = nullptr;
    e->align = 1;
  } else if (int rc = addEntry(inst, ENTRY_TYPE, KIND_STRUCT, 0, 0, name, nullptr, 1, &e)) {
    return rc;
  }
  inst->def.entry = e;
  inst->def.level = 0;
  inst->def.isUnion[0] = isUnion ? 1 : 0;
  inst->def.offset[0] = 0;
  inst->def.align[0] = 1;
  inst->def.lastField[0] = nullptr;
  inst->def.size[0] = 0;
  return 0;
}

// Adds one field at the running offset of the current level.
int addField(TypesState* inst, const char* typeText, const char* name) {
  TypeSpec spec;
  if (int rc = parseTypeSpec(inst, inst->workBuffer, typeText, &spec)) return rc;
  if (!inst->def.entry) return ERR_NO_STRUCT;
  uint16_t a = spec.align < inst->pack ? spec.align : static_cast<uint16_t>(inst->pack);
  if (a == 0) a = 1;
  int32_t l = inst->def.level;
  int64_t o = roundUp(inst->def.offset[l], a);
  int64_t end = o + spec.size;
  // A layout past 2 GB would wrap its offsets; refuse it like an oversized array.
  if (end > MAX_OBJECT_SIZE) return ERR_BAD_ARRAY_SIZE;
  IdentEntry* last = lastField(inst);
  IdentEntry* field;
  if (int rc = addEntry(inst, ENTRY_FIELD, spec.kind, spec.size, static_cast<uint32_t>(o), name,
                        spec.target, a, &field))
    return rc;
  field->next = nullptr;
  field->prev = last;
  int32_t owner = entryIndex(inst, inst->def.entry);
  inst->fieldOwner[entryIndex(inst, field)] = static_cast<uint16_t>(owner);
  if (last) last->next = field;
  else inst->def.entry->target = field;
  if (a > inst->def.align[l]) inst->def.align[l] = static_cast<int16_t>(a);
  if (end > inst->def.size[l]) inst->def.size[l] = static_cast<int32_t>(end);
  if (!inst->def.isUnion[l]) inst->def.offset[l] = static_cast<int32_t>(end);
  return 0;
}

// Opens a nested unnamed structure or union inside the current level.
int beginNested(TypesState* inst, bool isUnion) {
  if (!inst->def.entry) return ERR_NO_STRUCT;
  int32_t l = inst->def.level + 1;
  if (l >= MAX_DEF_LEVELS) return ERR_NESTING_TOO_DEEP;
  inst->def.isUnion[l] = isUnion ? 1 : 0;
  inst->def.offset[l] = 0;
  inst->def.align[l] = 1;
  inst->def.size[l] = 0;
  inst->def.lastField[l] = lastField(inst);
  inst->def.level = l;
  return 0;
}

// Closes the current level: a nested one is placed in its parent, the
// outermost one completes the type.
int endLevel(TypesState* inst, bool isUnion) {
  int mismatch = isUnion ? ERR_NO_UNION : ERR_NO_STRUCT;
  if (!inst->def.entry) return mismatch;
  int32_t l = inst->def.level;
  if ((inst->def.isUnion[l] != 0) != isUnion) return mismatch;
  int16_t a = inst->def.align[l] > 0 ? inst->def.align[l] : 1;
  int64_t s = roundUp(inst->def.size[l], a);
  if (l == 0) {
    if (s > MAX_OBJECT_SIZE) return ERR_BAD_ARRAY_SIZE;
    inst->def.entry->align = static_cast<uint16_t>(a);
    inst->def.entry->size = static_cast<uint32_t>(s);
    inst->def.entry = nullptr;
    return 0;
  }
  int32_t p = l - 1;
  int64_t start = roundUp(inst->def.offset[p], a);
  if (start + s > MAX_OBJECT_SIZE) return ERR_BAD_ARRAY_SIZE;
  IdentEntry* f = inst->def.lastField[l] ? inst->def.lastField[l]->next : inst->def.entry->target;
  for (; f; f = f->next) f->offset += static_cast<uint32_t>(start);
  inst->def.offset[p] = static_cast<int32_t>(start);
  inst->def.level = p;
  if (start + s > inst->def.size[p]) inst->def.size[p] = static_cast<int32_t>(start + s);
  if (!inst->def.isUnion[p]) inst->def.offset[p] = inst->def.size[p];
  if (a > inst->def.align[p]) inst->def.align[p] = a;
  return 0;
}

// Names a type text as a new type.
int addTypedef(TypesState* inst, const char* typeText, const char* name) {
  TypeSpec spec;
  if (int rc = parseTypeSpec(inst, inst->workBuffer, typeText, &spec)) return rc;
  IdentEntry* e;
  return addEntry(inst, ENTRY_TYPE, spec.kind, spec.size, 0, name, spec.target, spec.align, &e);
}

// Runs one of the commands after the heap check; success answers 1.
template <typename Op>
int withHeap(const CommandCall& call, Op op) {
  TypesState* inst = typesOf(call);
  if (int rc = requireHeap(inst)) return rc;
  raiseGeneration(inst);  // every step may change a layout that texts resolve through
  if (int rc = op(inst)) return rc;
  setIntResult(call.result, 1);
  return 0;
}

}  // namespace

// kxStructDef(name)
int kxStructDef(const CommandCall& call) {
  return withHeap(call, [&](TypesState* in) { return beginDefinition(in, argText(call, 0), false); });
}

// kxUnionDef(name)
int kxUnionDef(const CommandCall& call) {
  return withHeap(call, [&](TypesState* in) { return beginDefinition(in, argText(call, 0), true); });
}

// kxFieldDef(typeText, name)
int kxFieldDef(const CommandCall& call) {
  return withHeap(call, [&](TypesState* in) {
    return addField(in, argText(call, 0), argText(call, 1));
  });
}

// kxStructBegin(): opens a nested unnamed structure.
int kxStructBegin(const CommandCall& call) {
  return withHeap(call, [](TypesState* in) { return beginNested(in, false); });
}

// kxUnionBegin(): opens a nested unnamed union.
int kxUnionBegin(const CommandCall& call) {
  return withHeap(call, [](TypesState* in) { return beginNested(in, true); });
}

// kxStructEnd(): closes a structure level.
int kxStructEnd(const CommandCall& call) {
  return withHeap(call, [](TypesState* in) { return endLevel(in, false); });
}

// kxUnionEnd(): closes a union level.
int kxUnionEnd(const CommandCall& call) {
  return withHeap(call, [](TypesState* in) { return endLevel(in, true); });
}

// kxTypeDef(typeText, name)
int kxTypeDef(const CommandCall& call) {
  return withHeap(call, [&](TypesState* in) {
    return addTypedef(in, argText(call, 0), argText(call, 1));
  });
}

// kxIsDefined(name): 1 when a type or variable has the name, else 0.
int kxIsDefined(const CommandCall& call) {
  TypesState* inst = typesOf(call);
  if (int rc = requireHeap(inst)) return rc;
  const IdentEntry* e = lookupIdent(inst, ENTRY_NAMED, argText(call, 0));
  setIntResult(call.result, e ? 1 : 0);
  return 0;
}
