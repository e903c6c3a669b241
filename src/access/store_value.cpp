// A host value stored into typed memory: scalars and texts through the
// conversion, structures and arrays from initialization lists
// ("{1, "a,b", {2}}") or copied from the object that a reference literal names.
#include "store_value.h"
#include <cstring>
#include "../base/errors.h"
#include "../base/probe.h"
#include "../types/resolve.h"
#include "convert.h"

namespace {


// Walks the members of an aggregate in order: elements or fields.
struct MemberWalk {
  const IdentEntry* aggregate;  // the structure or array being filled
  const IdentEntry* member;     // element type, or the current field
  uint32_t offset;              // offset of the current member
};

// Starts the walk at the first element or field.
void firstMember(const IdentEntry* aggregate, MemberWalk* w) {
  w->aggregate = aggregate;
  w->member = aggregate->target;
  w->offset = w->member && aggregate->kind == KIND_STRUCT ? w->member->offset : 0;
}

// Moves to the next member; ERR_BAD_INIT_DATA when there is none.
int nextMember(MemberWalk* w) {
  if (w->aggregate->kind == KIND_ARRAY) {
    w->offset += w->member->size;
    return w->offset >= w->aggregate->size ? ERR_BAD_INIT_DATA : 0;
  }
  w->member = w->member->next;
  if (!w->member) return ERR_BAD_INIT_DATA;
  w->offset = w->member->offset;
  return 0;
}

// Replaces the aggregate with a copy of the object a literal names, when
// that object has the same kind, size and type.
int copyByReference(AccessState* inst, const IdentEntry* entry, uint32_t address,
                    const char* text, HostValue* result) {
  RefLiteral lit;
  if (int rc = readLiteralText(inst, text, ERR_BAD_INIT_DATA, &lit)) return rc;
  if (lit.kind != entry->kind || lit.size != entry->size || lit.target != entry->target)
    return ERR_REF_TYPE_MISMATCH;
  // The source is probed whole first, so that a bad one leaves the
  // destination as it was.
  if (!heapHolds(inst, lit.address, lit.size) && !canRead(lit.address, lit.size))
    return ERR_BAD_POINTER;
  if (!moveBytes(inst, address, lit.address, lit.size)) return ERR_BAD_POINTER;
  if (result) literalResult(inst, address, entry, result);
  return 0;
}

int storeInto(AccessState* inst, const IdentEntry* entry, uint32_t count, uint32_t address,
              const HostValue* value, HostValue* result, NestedList* nested);

// list -> "{" item ( "," item )* "}"
// item -> blanks ( char | quoted | nestedList )*   ; quoted -> '"' ( '""' | char )* '"'
// nested is null for the outermost list.
int fillList(AccessState* inst, const IdentEntry* entry, uint32_t address, const char* p,
             HostValue* result, NestedList* nested) {
  MemberWalk walk;
  firstMember(entry, &walk);
  if (!walk.member) return ERR_BAD_INIT_DATA;
  char* item = inst->textBuffer;
  for (;;) {
    const IdentEntry* m = walk.member;
    uint32_t at = address + walk.offset;
    while (*p == ' ') ++p;
    size_t length = 0;
    bool quoted = false, inQuote = false, endsList;
    for (;;) {
      char c = *p;
      if (c == '\0') return ERR_BAD_INIT_DATA;
      ++p;
      if (inQuote) {
        if (c == '"' && *p == '"')
          ++p;
        else if (c == '"') {
          inQuote = false;
          continue;
        }
      } else if (c == ',' || c == '}') {
        endsList = c == '}';
        break;
      } else if (c == '"') {
        inQuote = quoted = true;
        continue;
      } else if (c == ' ' && quoted) {
        continue;
      } else if (c == '{') {
        if (length != 0 || quoted || !isAggregate(m)) return ERR_BAD_INIT_DATA;
        NestedList inner{p, nullptr, nested ? nested->depth + 1 : 1};
        if (inner.depth >= MAX_LIST_NESTING) return ERR_BAD_INIT_DATA;
        if (int rc = storeInto(inst, m, m->size, at, nullptr, nullptr, &inner)) return rc;
        p = inner.end;
        continue;
      }
      if (length < TEXT_MAX) item[length++] = c;
    }
    if (!quoted)
      while (length > 0 && item[length - 1] == ' ') --length;
    if (length > 0 || quoted) {
      if (isAggregate(m)) return ERR_BAD_INIT_DATA;
      item[length] = '\0';
      inst->scratchValue.typeFlags = VALUE_TEXT;
      inst->scratchValue.stringValue = item;
      if (int rc = storeInto(inst, m, m->size, at, &inst->scratchValue, nullptr, nullptr))
        return rc;
    }
    if (endsList) {
      if (nested) {
        nested->end = p;
        return 0;
      }
      if (result) literalResult(inst, address, entry, result);
      return 0;
    }
    if (int rc = nextMember(&walk)) return rc;
  }
}

// Stores an aggregate whose first count bytes passed the write probe or lie
// in one page; memory that turns out unwritable gives ERR_BAD_POINTER. value
// is the host value (null for a nested list, which nested describes; null
// otherwise). result may be null.
int storeAggregate(AccessState* inst, const IdentEntry* entry, uint32_t count,
                   uint32_t address, const HostValue* value, HostValue* result,
                   NestedList* nested) {
  if (entry->size == 0) return entry->kind == KIND_ARRAY ? ERR_INVALID_IDENT : ERR_EMPTY_STRUCT;
  // The members are written by the aggregate's own size, which the probe of
  // count bytes must then cover as well.
  if (entry->size > count && !writesWhole(inst, address, entry->size) &&
      !canWrite(address, entry->size))
    return ERR_BAD_POINTER;
  if (nested) return fillList(inst, entry, address, nested->resume, nullptr, nested);
  const char* text = value && value->stringValue ? value->stringValue : "";
  while (*text == ' ') ++text;
  if (*text == '#') return copyByReference(inst, entry, address, text, result);
  if (*text != '{') return ERR_BAD_INIT_DATA;
  return fillList(inst, entry, address, text + 1, result, nullptr);
}

// storeValue's store itself, without the bad-pointer tolerance: memory that
// turns out unwritable gives ERR_BAD_POINTER. The members of an aggregate
// are stored this way, inside the range probed for the whole.
int storeInto(AccessState* inst, const IdentEntry* entry, uint32_t count, uint32_t address,
              const HostValue* value, HostValue* result, NestedList* nested) {
  if (entry->kind == KIND_CHAR || isCharArray(entry))
    return storeText(inst, entry->kind == KIND_CHAR ? (count ? 1 : 0) : count, address, value,
                     result);
  if (isAggregate(entry))
    return storeAggregate(inst, entry, count, address, value, result, nested);
  return storeScalar(inst, entry, count, address, value, result);
}

}  // namespace

int storeValue(AccessState* inst, const IdentEntry* entry, uint32_t count,
               uint32_t address, const HostValue* value, HostValue* result) {
  // A range in the heap or in one page is stored without a probe first: a
  // write there that faults has stored nothing. One that spans pages is
  // probed, so that nothing is written when any of it cannot be.
  int rc = writesWhole(inst, address, count) || canWrite(address, count)
               ? storeInto(inst, entry, count, address, value, result, nullptr)
               : ERR_BAD_POINTER;
  // Any other failure counts only when the range could have been written:
  // a probe made first would have refused it.
  if (rc && rc != ERR_BAD_POINTER && !heapHolds(inst, address, count) &&
      !canWrite(address, count))
    rc = ERR_BAD_POINTER;
  if (rc != ERR_BAD_POINTER) return rc;
  if (int code = badPointer(inst)) return code;
  if (result && value) std::memcpy(result, value, sizeof *result);
  return 0;
}
