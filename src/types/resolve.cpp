// The reference resolver: groups replaced by literals, then a chain of terms
// with members, "->", subscripts and leading dereferences, all in the work area.
#include "resolve.h"
#include <cstddef>
#include <cstring>
#include "../base/errors.h"
#include "../base/numtext.h"
#include "../base/probe.h"
#include "../base/text.h"
#include "ident.h"
#include "work_area.h"

namespace {

// The first c in [p, end), or null; a loop of its own, since the library
// call costs more than the few characters of a term.
const char* findChar(const char* p, const char* end, char c) {
  for (; p < end; ++p)
    if (*p == c) return p;
  return nullptr;
}

// The work area regions and the instance a resolution runs with.
struct Resolver {
  TypesState* inst;  // table and heap
  uint8_t* work;           // the 1664-byte work area
  char* rewrittenEnd;      // end of the rewritten-text region
  mutable bool followed;   // a pointer was read on the way
  RefPlan* plan;           // records the pointer reads, or null
  mutable uint32_t lastRead;  // the pointer the latest read gave
};

// Where a term or chain has got to.
struct Cursor {
  IdentEntry* entry;  // what lies at address
  uint32_t address;   // current object
};

// The scripts' pointer read (readPointer) on the resolver's way, noted in its plan.
int readPointer(const Resolver& r, uint32_t at, uint32_t* value) {
  if (RefPlan* p = r.plan) {
    if (p->reads == REF_PLAN_READS) {
      p->reads = REF_PLAN_READS + 1;  // too many to keep
    } else if (p->reads < REF_PLAN_READS) {
      if (p->reads == 0) p->start = at;
      else p->after[p->reads - 1] = at - r.lastRead;
      ++p->reads;
    }
  }
  r.followed = true;
  if (int rc = readPointer(r.inst, at, value)) return rc;
  r.lastRead = *value;
  return 0;
}

// Steps through a pointer: the address becomes the value stored there and
// the entry the pointer's target.
int dereference(const Resolver& r, Cursor* c) {
  if (c->entry->kind != KIND_POINTER || !c->entry->target) return ERR_NOT_POINTER;
  if (int rc = readPointer(r, c->address, &c->address)) return rc;
  c->entry = c->entry->target;
  return 0;
}

// The first member operator at or after p ("." or "->"), or the terminator.
const char* nextOperator(const char* p) {
  for (; *p; ++p)
    if (*p == '.' || (*p == '-' && p[1] == '>')) return p;
  return p;
}

// Fills the literal slot from a reference literal and points the cursor at it.
int literalTerm(const Resolver& r, const char* name, Cursor* c) {
  RefLiteral lit;
  if (int rc = parseRefLiteral(r.inst, name, &lit)) return rc;
  auto* slot = reinterpret_cast<IdentEntry*>(r.work + WORK_LITERAL_SLOT);
  setAnonymous(slot, lit.kind, lit.size, lit.target, lit.count < 0 ? 4 : lit.entry->align,
               lit.handle, lit.count);
  c->entry = slot;
  c->address = lit.address;
  return 0;
}

// Applies the subscripts that follow a term's name, up to the term's end.
// subscripts -> ( "[" index "]" )*   (as many as the term holds "[")
int applySubscripts(const Resolver& r, const char* pos, const char* end, int count, Cursor* c) {
  char* indexText = reinterpret_cast<char*>(r.work + WORK_TERM_NAME);
  for (int k = 0; k < count; ++k) {
    if (pos == end) return ERR_BAD_SUBSCRIPT;
    // Text behind a "]" that starts no subscript is a bad subscript whatever
    // the element is, so "a[1]x[2]" fails like "a[1" does.
    if (*pos != '[') return ERR_BAD_SUBSCRIPT;
    if (c->entry->kind == KIND_POINTER) {
      if (int rc = readPointer(r, c->address, &c->address)) return rc;
    } else if (c->entry->kind != KIND_ARRAY) {
      return ERR_NOT_ARRAY_OR_POINTER;
    }
    if (!c->entry->target) return ERR_NOT_ARRAY_OR_POINTER;
    if (pos + 1 == end) return ERR_INVALID_IDENT;
    const char* close = findChar(pos + 1, end, ']');
    if (!close) return ERR_BAD_SUBSCRIPT;
    size_t n = static_cast<size_t>(close - pos - 1);
    if (n == 0 || n > INDEX_TEXT_MAX) return ERR_BAD_SUBSCRIPT;
    std::memcpy(indexText, pos + 1, n);
    indexText[n] = '\0';
    int32_t index;
    if (readInteger(indexText, &index)) return ERR_BAD_SUBSCRIPT;
    c->entry = c->entry->target;
    c->address += static_cast<uint32_t>(index) * c->entry->size;
    pos = close + 1;
  }
  return 0;
}

// term -> name subscripts ; name is a field (member), a literal or a variable
// The term is the text from text to end, which need not be terminated there.
int resolveTerm(const Resolver& r, const char* text, const char* end, uint32_t base,
                IdentEntry* fields, bool member, Cursor* c) {
  if (text == end) return ERR_BLANK_IDENT;
  if (end - text > static_cast<ptrdiff_t>(TEXT_MAX)) return ERR_TOO_LONG;
  const char* open = findChar(text, end, '[');
  if (open == text) return ERR_BLANK_IDENT;
  if (open && open + 1 == end) return ERR_BAD_SUBSCRIPT;
  size_t nameLength = static_cast<size_t>((open ? open : end) - text);
  char* name = reinterpret_cast<char*>(r.work + WORK_TERM_NAME);
  std::memcpy(name, text, nameLength);
  name[nameLength] = '\0';
  if (member) {
    IdentEntry* f = findField(fields, name);
    if (!f) return ERR_UNDEFINED_IDENT;
    c->entry = f;
    c->address = base + f->offset;
  } else if (name[0] == '#') {
    if (int rc = literalTerm(r, name, c)) return rc;
  } else {
    IdentEntry* v = lookupIdent(r.inst, ENTRY_VARIABLE, name);
    if (!v) return ERR_UNDEFINED_IDENT;
    c->entry = v;
    c->address = base + v->offset;
  }
  if (!open) return 0;
  int count = 0;
  for (const char* p = open; p < end; ++p) count += *p == '[';
  return applySubscripts(r, open, end, count, c);
}

// chain -> "*"* firstTerm ( ( "." | "->" ) memberTerm )*
int resolveChain(const Resolver& r, const char* text, ResolvedRef* out) {
  int derefs = 0;
  while (*text == '*') {
    ++text;
    ++derefs;
  }
  if (*text == '\0') return ERR_BLANK_IDENT;
  uint32_t heap = reinterpret_cast<uint32_t>(r.inst->heap);
  const char* op = nextOperator(text);
  Cursor c;
  if (*op == '\0') {
    if (int rc = resolveTerm(r, text, op, heap, nullptr, false, &c)) return rc;
  } else {
    if (op == text || text[std::strlen(text) - 1] == '.') return ERR_BLANK_IDENT;
    if (int rc = resolveTerm(r, text, op, heap, nullptr, false, &c)) return rc;
    while (*op) {
      bool arrow = *op == '-';
      const char* member = op + (arrow ? 2 : 1);
      if (arrow)
        if (int rc = dereference(r, &c)) return rc;
      if (c.entry->kind != KIND_STRUCT) return ERR_INVALID_IDENT;
      if (c.entry->size == 0) return ERR_EMPTY_STRUCT;
      op = nextOperator(member);
      if (int rc = resolveTerm(r, member, op, c.address, c.entry->target, true, &c)) return rc;
    }
  }
  for (; derefs > 0; --derefs)
    if (int rc = dereference(r, &c)) return rc;
  out->typeEntry = c.entry;
  out->size = c.entry->size;
  out->address = c.address;
  out->stable = !r.followed && !(c.entry->flags & ENTRY_ANONYMOUS);
  return 0;
}

// group -> text with "(" group ")" replaced by the literal of its result;
// the rewritten text goes to dest, behind what the outer levels wrote.
int resolveText(const Resolver& r, const char* text, size_t n, char* dest, ResolvedRef* out) {
  if (n == 0) return ERR_BLANK_IDENT;
  char* w = dest;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '(') {
      if (w >= r.rewrittenEnd) return ERR_TOO_LONG;
      *w++ = text[i];
      continue;
    }
    size_t close = n - 1;
    while (close > i && text[close] != ')') --close;
    if (close == i) return ERR_UNMATCHED_PAREN;
    ResolvedRef inner;
    if (int rc = resolveText(r, text + i + 1, close - i - 1, w, &inner)) return rc;
    // The literal and the formatter's terminator must fit.
    if (r.rewrittenEnd - w < REF_LITERAL_MAX + 1) return ERR_TOO_LONG;
    w = writeRefLiteral(inner.address, inner.typeEntry, w);
    i = close;
  }
  *w = '\0';
  return resolveChain(r, dest, out);
}

}  // namespace

int readPointer(const TypesState* inst, uint32_t at, uint32_t* value) {
  return readBytes(inst, value, at, 4) ? 0 : ERR_BAD_POINTER;
}

namespace {

// resolveRef, noting the pointer reads in plan (may be null).
int resolveRecorded(TypesState* inst, uint8_t* workArea, const char* text, ResolvedRef* out,
                    RefPlan* plan) {
  if (!text) text = "";
  size_t n = 0;
  bool group = false;
  for (; n <= TEXT_MAX && text[n]; ++n) group |= text[n] == '(';
  if (n == 0) return ERR_BLANK_IDENT;
  if (n > TEXT_MAX) return ERR_TOO_LONG;
  char* copy = reinterpret_cast<char*>(workArea + WORK_REF_COPY);
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  char* rewritten = reinterpret_cast<char*>(workArea + WORK_REWRITTEN);
  // One byte of the region stays free for the terminator.
  Resolver r{inst, workArea, rewritten + WORK_REWRITTEN_BYTES - 1, false, plan, 0};
  // Without a group the copy is its own rewritten form.
  int rc = group ? resolveText(r, copy, n, rewritten, out) : resolveChain(r, copy, out);
  if (rc == 0 && plan) {  // the plan's last move reaches the object
    if (plan->reads == 0) plan->start = out->address;
    else if (plan->reads <= REF_PLAN_READS) plan->after[plan->reads - 1] = out->address - r.lastRead;
  }
  return rc;
}


}  // namespace

int resolveRef(TypesState* inst, uint8_t* workArea, const char* text, ResolvedRef* out) {
  return resolveRecorded(inst, workArea, text, out, nullptr);
}

int resolveKept(TypesState* inst, const char* text, ResolvedRef* out) {
  if (inst->cachesOff || !text) return resolveRef(inst, inst->workBuffer, text, out);
  // The texts compared as they are, the newest first: a command repeated
  // in a loop meets its own text at once, without a hash made of it.
  RefCache& cache = inst->refCache;
  if (const RefCacheEntry* e =
          cache.find(inst->generation, [text](const RefCacheEntry& k) { return sameName(k.text, text); }))
    return replayPlan(inst, e->plan, out);
  int32_t length = 0;
  while (text[length])
    if (++length > REF_CACHE_TEXT_MAX) return resolveRef(inst, inst->workBuffer, text, out);
  RefPlan plan{};
  if (int rc = resolveRecorded(inst, inst->workBuffer, text, out, &plan)) return rc;
  // A descriptor in the work area lasts only until the next resolution.
  if (plan.reads > REF_PLAN_READS || (out->typeEntry->flags & ENTRY_ANONYMOUS)) return 0;
  plan.typeEntry = out->typeEntry;
  RefCacheEntry& e = cache.replaceOldest(inst->generation);
  std::memcpy(e.text, text, static_cast<size_t>(length) + 1);
  e.plan = plan;
  return 0;
}

int resolveArgKept(const CommandCall& call, int i, ResolvedRef* out) {
  TypesState* inst = typesOf(call);
  if (int rc = requireHeap(inst)) return rc;
  return resolveKept(inst, argText(call, i), out);
}
