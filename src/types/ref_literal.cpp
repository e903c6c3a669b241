// The reference literal "#address#handle#[count#]": the text that names an
// object by its address and the handle of the entry that describes it.
#include <cstring>
#include "../base/errors.h"
#include "../base/numtext.h"
#include "ident.h"
#include "resolve.h"

namespace {

// A field of a literal.
struct Field {
  const char* start;  // first character
  size_t length;      // characters before its closing "#"
};

// Reads one field as a base-128 number; 1 when it is none.
int readField(const Field& f, int32_t* value) {
  char digits[TEXT_MAX + 1];
  if (f.length > TEXT_MAX) return 1;
  std::memcpy(digits, f.start, f.length);
  digits[f.length] = '\0';
  return readBase128(digits, value);
}

}  // namespace

// literal -> "#" field "#" field "#" [ field "#" ]
int parseRefLiteral(const TypesState* inst, const char* text, RefLiteral* out) {
  const char* p = text + 1;
  if (*p == '\0') return ERR_INVALID_IDENT;
  Field fields[3];
  int n = 0;
  while (n < 3) {
    const char* end = std::strchr(p, '#');
    if (!end) break;
    fields[n++] = Field{p, static_cast<size_t>(end - p)};
    p = end + 1;
  }
  if (n < 2) return ERR_INVALID_IDENT;
  int32_t address, handle, count = 0;
  if (readField(fields[0], &address) || readField(fields[1], &handle)) return ERR_INVALID_IDENT;
  IdentEntry* e = entryByHandle(inst, static_cast<uint32_t>(handle));
  if (!e) return ERR_UNDEFINED_IDENT;
  if (n == 3 && readField(fields[2], &count)) return ERR_INVALID_IDENT;
  out->address = static_cast<uint32_t>(address);
  out->handle = static_cast<uint32_t>(handle);
  out->count = count;
  out->entry = e;
  CountedType shape = countedType(e, count);
  out->kind = shape.kind;
  out->size = shape.size;
  out->target = shape.target;
  return 0;
}

char* writeRefLiteral(uint32_t address, const IdentEntry* entry, char* out) {
  // Each formatter ends its digits with a terminator that the next "#"
  // overwrites, so nothing is written behind the literal.
  *out++ = '#';
  out += formatUnsigned(address, out, 128);
  *out++ = '#';
  out += formatUnsigned(entry->handle, out, 128);
  *out++ = '#';
  if ((entry->flags & ENTRY_ANONYMOUS) && anonCount(entry) != 0) {
    formatSigned(anonCount(entry), out, 128);
    out += std::strlen(out);
    *out++ = '#';
  }
  return out;
}
