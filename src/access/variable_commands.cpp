// The variable commands: define in the heap, get, set, address, size and a
// typed view of an object as a reference literal.
#include <cstring>
#include "access_commands.h"
#include "../base/errors.h"
#include "../base/probe.h"
#include "../base/text.h"
#include "../types/ident.h"
#include "../types/resolve.h"
#include "../types/typespec.h"
#include "../types/work_area.h"
#include "convert.h"
#include "store_value.h"

namespace {

// Places a new variable in the heap: aligned offset, room check, entry.
int placeVariable(AccessState* inst, const char* name, uint16_t kind, uint32_t size,
                  IdentEntry* target, uint16_t align, IdentEntry** out) {
  uint32_t a = align ? align : 1;
  uint64_t offset = (static_cast<uint64_t>(inst->heapUsed) + a - 1) / a * a;
  if (offset + size > static_cast<uint64_t>(inst->heapSize)) return ERR_HEAP_FULL;
  if (int rc = addEntry(inst, ENTRY_VARIABLE, kind, size, static_cast<uint32_t>(offset), name,
                        target, align, out))
    return rc;
  inst->heapUsed = static_cast<int32_t>(offset + size);
  // Bytes a popped state handed back hold what was there; on request a new
  // variable starts from zero, as in a fresh heap.
  if (inst->clearNewVariables) std::memset(inst->heap + offset, 0, size);
  return 0;
}

// Where a variable lies.
uint32_t heapAddress(const AccessState* inst, const IdentEntry* v) {
  return reinterpret_cast<uint32_t>(inst->heap) + v->offset;
}

}  // namespace

// kxDef(type text, name [, initial value])
int kxDef(const CommandCall& call) {
  AccessState* inst = accessOf(call);
  if (int rc = requireHeap(inst)) return rc;
  TypeSpec t;
  if (int rc = parseTypeSpec(inst, inst->workBuffer, argText(call, 0), &t)) return rc;
  IdentEntry* v;
  if (int rc = placeVariable(inst, argText(call, 1), t.kind, t.size, t.target, t.align, &v))
    return rc;
  if (hasArg(call, 2))
    return storeValue(inst, v, v->size, heapAddress(inst, v), &call.args[2], call.result);
  return loadValue(inst, v, v->size, heapAddress(inst, v), call.result);
}

// kxStrDef(name, text [, size])
int kxStrDef(const CommandCall& call) {
  AccessState* inst = accessOf(call);
  if (hasArg(call, 2) && call.args[2].intValue < 1) return ERR_BAD_ARRAY_SIZE;
  if (int rc = requireHeap(inst)) return rc;
  uint32_t size = hasArg(call, 2) ? static_cast<uint32_t>(call.args[2].intValue)
                                  : static_cast<uint32_t>(std::strlen(argText(call, 1)) + 1);
  // No alignment: a character array starts wherever the heap has got to.
  IdentEntry* v;
  if (int rc = placeVariable(inst, argText(call, 0), KIND_ARRAY, size, inst->charEntry, 1, &v))
    return rc;
  return storeValue(inst, v, size, heapAddress(inst, v), &call.args[1], call.result);
}

// kxGet(reference)
int kxGet(const CommandCall& call) {
  AccessState* inst = accessOf(call);
  ResolvedRef ref;
  if (int rc = resolveArg(call, 0, &ref)) return rc;
  // The commonest answer, a signed 4-byte value in the heap, as one move.
  const IdentEntry* t = ref.typeEntry;
  if (t->kind == KIND_SIGNED && ref.size == 4 && heapHolds(inst, ref.address, 4)) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(ref.address), 4);
    setIntResult(call.result, v);
    return 0;
  }
  return loadValue(inst, ref.typeEntry, ref.size, ref.address, call.result);
}

// kxSet(reference, value)
int kxSet(const CommandCall& call) {
  ResolvedRef ref;
  if (int rc = resolveArg(call, 0, &ref)) return rc;
  AccessState* inst = accessOf(call);
  return storeValue(inst, ref.typeEntry, ref.size, ref.address, &call.args[1], call.result);
}

// kxPtr(reference)
int kxPtr(const CommandCall& call) {
  ResolvedRef ref;
  if (int rc = resolveArg(call, 0, &ref)) return rc;
  setIntResult(call.result, static_cast<int32_t>(ref.address));
  return 0;
}

// kxSizeOf(type name or reference)
int kxSizeOf(const CommandCall& call) {
  AccessState* inst = accessOf(call);
  if (int rc = requireHeap(inst)) return rc;
  const char* text = argText(call, 0);
  if (const IdentEntry* t = lookupIdent(inst, ENTRY_TYPE, text)) {
    setIntResult(call.result, static_cast<int32_t>(t->size));
    return 0;
  }
  ResolvedRef ref;
  if (int rc = resolveRef(inst, inst->workBuffer, text, &ref)) return rc;
  setIntResult(call.result, static_cast<int32_t>(ref.size));
  return 0;
}

// kxCast(reference) or kxCast(type text, reference)
int kxCast(const CommandCall& call) {
  bool typed = hasArg(call, 1);
  ResolvedRef ref;
  if (int rc = resolveArg(call, typed ? 1 : 0, &ref)) return rc;
  AccessState* inst = accessOf(call);
  const IdentEntry* type = ref.typeEntry;
  if (typed) {
    TypeSpec t;
    if (int rc = parseTypeSpec(inst, inst->workBuffer, argText(call, 0), &t)) return rc;
    auto* slot = reinterpret_cast<IdentEntry*>(inst->workBuffer + WORK_CAST_SLOT);
    setAnonymous(slot, t.kind, t.size, t.target, t.align, t.handle, t.count);
    type = slot;
  }
  return literalResult(inst, ref.address, type, call.result);
}
