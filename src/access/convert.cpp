// Conversion between host values and typed memory: integers, floats,
// characters, character arrays and pointers, and the literal results.
#include "convert.h"
#include <cstring>
#include "../base/command_call.h"
#include "../base/errors.h"
#include "../base/memory.h"
#include "../base/numtext.h"
#include "../base/guarded_access.h"
#include "../base/probe.h"
#include "../types/resolve.h"

namespace {

constexpr uint32_t LITERAL_BLOCK_BYTES = 40;  // callTemp block of a literal result
constexpr uint32_t NUMBER_BLOCK_BYTES = 16;   // callTemp block of a decimal text
static_assert(LITERAL_BLOCK_BYTES > REF_LITERAL_MAX, "a literal and its terminator fit");

// The text of a host value; a value without one reads as the empty text.
const char* textOf(const HostValue* v) {
  return v && v->stringValue ? v->stringValue : "";
}

// The number a host value stands for: intValue, or its text as integer text.
int numberOf(const HostValue* v, int32_t* out) {
  if (v && (v->typeFlags & VALUE_INT)) {
    *out = v->intValue;
    return 0;
  }
  return readInteger(textOf(v), out) ? ERR_BAD_INTEGER : 0;
}

// A fresh callTemp block of n bytes; textBuffer stands in when the system
// has none to give and the text fits there.
char* resultBlock(AccessState* inst, uint32_t n) {
  auto* block = static_cast<char*>(newCallTemp(inst, n));
  if (!block && n <= TEXT_BUFFER_SIZE) block = inst->textBuffer;
  return block;
}

// Integer result of n stored bytes: extended by the kind, and for an
// unsigned value of 2^31 or more also its decimal text.
void integerResult(AccessState* inst, uint16_t kind, uint32_t n, uint32_t bits,
                   HostValue* r) {
  int32_t v = static_cast<int32_t>(bits);
  if (n < 4) {
    int shift = 32 - 8 * static_cast<int>(n);
    v = n == 0 ? 0
        : kind == KIND_SIGNED ? static_cast<int32_t>(bits << shift) >> shift
                              : static_cast<int32_t>(bits & (0xFFFFFFFFu >> shift));
  }
  r->intValue = v;
  r->typeFlags = VALUE_INT;
  if (kind == KIND_UNSIGNED && n == 4 && bits >= 0x80000000u) {
    char* text = resultBlock(inst, NUMBER_BLOCK_BYTES);
    formatUnsigned(bits, text, 10);
    r->stringValue = text;
    r->typeFlags = VALUE_INT | VALUE_TEXT;
  }
}

// The one-character result text.
void charResultOf(AccessState* inst, char c, HostValue* r) {
  inst->charResult[0] = c;
  inst->charResult[1] = '\0';
  r->stringValue = inst->charResult;
  r->typeFlags = VALUE_TEXT;
}

// Writes the address a pointer value stands for: an integer, a reference
// literal or integer text.
int pointerValue(AccessState* inst, const HostValue* v, uint32_t* out) {
  if (v && (v->typeFlags & VALUE_INT)) {
    *out = static_cast<uint32_t>(v->intValue);
    return 0;
  }
  const char* text = textOf(v);
  if (text[0] != '#') {
    int32_t n;
    if (readInteger(text, &n)) return ERR_BAD_INTEGER;
    *out = static_cast<uint32_t>(n);
    return 0;
  }
  RefLiteral lit;
  if (int rc = readLiteralText(inst, text, ERR_TOO_LONG, &lit)) return rc;
  *out = lit.address;
  return 0;
}

// Loads a character array: in place when it is terminated, else a copy.
// Memory outside the heap is read under the guard.
int loadText(AccessState* inst, uint32_t count, uint32_t address, HostValue* result) {
  if (count <= 1) {
    char c = '\0';
    if (count == 1 && !readBytes(inst, &c, address, 1)) return ERR_BAD_POINTER;
    charResultOf(inst, c, result);
    return 0;
  }
  // A zero byte anywhere in the array ends a text of at most count - 1
  // characters, which can then be handed out where it lies.
  uint32_t length = count;
  const char* at = reinterpret_cast<const char*>(address);
  if (!heapHolds(inst, address, count)) {
    if (!guardedTextLength(at, count, &length)) return ERR_BAD_POINTER;
  } else if (const void* zero = std::memchr(at, 0, count)) {
    length = static_cast<uint32_t>(static_cast<const char*>(zero) - at);
  }
  if (length < count) {
    setTextResult(result, at);
    return 0;
  }
  char* copy = resultBlock(inst, count);
  if (!copy) return ERR_HEAP_FULL;
  if (!readBytes(inst, copy, address, count - 1)) return ERR_BAD_POINTER;
  copy[count - 1] = '\0';
  setTextResult(result, copy);
  return 0;
}

// The kinds whose value is at most 8 bytes, copied out before it is converted.
bool isScalar(uint16_t kind) {
  return kind == KIND_SIGNED || kind == KIND_UNSIGNED || kind == KIND_FLOAT ||
         kind == KIND_POINTER;
}

// Loads a value of the table's kinds from bytes the extender holds.
int loadFrom(AccessState* inst, const IdentEntry* entry, uint32_t count, uint32_t address,
             const uint8_t* at, HostValue* result) {
  switch (entry->kind) {
    case KIND_SIGNED:
    case KIND_UNSIGNED: {
      uint32_t bits = 0, n = count < 4 ? count : 4;
      if (n == 4) std::memcpy(&bits, at, 4);  // the common case, as one move
      else std::memcpy(&bits, at, n);
      integerResult(inst, entry->kind, n, bits, result);
      return 0;
    }
    case KIND_FLOAT: {
      if (count == 4) {
        float f;
        std::memcpy(&f, at, 4);
        result->floatValue = f;
      } else {
        double d = 0;
        std::memcpy(&d, at, count < 8 ? count : 8);
        result->floatValue = d;
      }
      result->typeFlags = VALUE_FLOAT;
      return 0;
    }
    case KIND_CHAR:
      return loadText(inst, count ? 1 : 0, address, result);
    case KIND_POINTER: {
      int32_t p = 0;
      std::memcpy(&p, at, count < 4 ? count : 4);
      setIntResult(result, p);
      return 0;
    }
    case KIND_STRUCT:
      if (entry->size == 0) return ERR_EMPTY_STRUCT;
      return literalResult(inst, address, entry, result);
    case KIND_ARRAY:
      if (isCharArray(entry)) return loadText(inst, count, address, result);
      return literalResult(inst, address, entry, result);
    default:
      return ERR_BAD_TYPE_OP;
  }
}

}  // namespace

// Stores an integer, a floating-point number or a pointer.
int storeScalar(AccessState* inst, const IdentEntry* entry, uint32_t count,
                uint32_t address, const HostValue* value, HostValue* result) {
  switch (entry->kind) {
    case KIND_SIGNED:
    case KIND_UNSIGNED: {
      int32_t v;
      if (int rc = numberOf(value, &v)) return rc;
      uint32_t n = count < 4 ? count : 4;
      if (!writeBytes(inst, address, &v, n)) return ERR_BAD_POINTER;
      if (result) integerResult(inst, entry->kind, n, static_cast<uint32_t>(v), result);
      return 0;
    }
    case KIND_FLOAT: {
      double d;
      if (value && (value->typeFlags & VALUE_FLOAT))
        d = value->floatValue;
      else if (readDouble(textOf(value), &d))
        return ERR_BAD_FLOAT;
      float f = static_cast<float>(d);
      if (count == 4 && !writeBytes(inst, address, &f, 4)) return ERR_BAD_POINTER;
      if (count >= 8 && !writeBytes(inst, address, &d, 8)) return ERR_BAD_POINTER;
      if (result) {
        result->floatValue = d;
        result->typeFlags = VALUE_FLOAT;
      }
      return 0;
    }
    case KIND_POINTER: {
      uint32_t p;
      if (int rc = pointerValue(inst, value, &p)) return rc;
      if (!writeBytes(inst, address, &p, count < 4 ? count : 4)) return ERR_BAD_POINTER;
      if (result) setIntResult(result, static_cast<int32_t>(p));
      return 0;
    }
    default:
      return ERR_BAD_TYPE_OP;
  }
}

// The text may itself lie in script memory (a result handed out in place).
int storeText(AccessState* inst, uint32_t count, uint32_t address, const HostValue* value,
              HostValue* result) {
  const char* text = textOf(value);
  if (count <= 1) {
    char c = '\0';
    if (count == 1 && (!guardedCopy(&c, text, 1) || !writeBytes(inst, address, &c, 1)))
      return ERR_BAD_POINTER;
    if (result) charResultOf(inst, c, result);
    return 0;
  }
  uint32_t n;
  static const char kTerminator = '\0';
  if (!guardedTextLength(text, count - 1, &n) ||
      !guardedCopy(reinterpret_cast<void*>(address), text, n) ||
      !writeBytes(inst, address + n, &kTerminator, 1))
    return ERR_BAD_POINTER;
  if (result) setTextResult(result, reinterpret_cast<const char*>(address));
  return 0;
}

int loadValue(AccessState* inst, const IdentEntry* entry, uint32_t count,
              uint32_t address, HostValue* result) {
  const auto* at = reinterpret_cast<const uint8_t*>(address);
  uint8_t copy[8];  // a scalar outside the heap, read once under the guard
  int rc = 0;
  if (!heapHolds(inst, address, count)) {
    if (isScalar(entry->kind) && count <= sizeof copy) {
      if (!readBytes(inst, copy, address, count)) rc = ERR_BAD_POINTER;
      at = copy;
    } else if (!canRead(address, count)) {
      rc = ERR_BAD_POINTER;
    }
  }
  if (rc == 0) rc = loadFrom(inst, entry, count, address, at, result);
  if (rc != ERR_BAD_POINTER) return rc;
  if (int code = badPointer(inst)) return code;
  badPointerResult(inst, address, result);
  return 0;
}

int readLiteralText(AccessState* inst, const char* text, int tooLongCode, RefLiteral* out) {
  size_t n = strnlen(text, TEXT_BUFFER_SIZE);
  if (n > TEXT_MAX) return tooLongCode;
  std::memmove(inst->textBuffer, text, n);
  inst->textBuffer[n] = '\0';
  return parseRefLiteral(inst, inst->textBuffer, out);
}

int literalResult(AccessState* inst, uint32_t address, const IdentEntry* entry,
                  HostValue* result) {
  char* text = resultBlock(inst, LITERAL_BLOCK_BYTES);
  *writeRefLiteral(address, entry, text) = '\0';
  setTextResult(result, text);
  return 0;
}

uint32_t writeBadPointerText(uint32_t address, char* out) {
  static const char BAD_POINTER_PREFIX[] = "*BADPTR*:";
  std::memcpy(out, BAD_POINTER_PREFIX, sizeof BAD_POINTER_PREFIX - 1);
  return sizeof BAD_POINTER_PREFIX - 1 +
         static_cast<uint32_t>(formatUnsigned(address, out + sizeof BAD_POINTER_PREFIX - 1, 10));
}

void badPointerResult(AccessState* inst, uint32_t address, HostValue* result) {
  char* text = resultBlock(inst, LITERAL_BLOCK_BYTES);
  writeBadPointerText(address, text);
  inst->lastError = ERR_BAD_POINTER;
  setTextResult(result, text);
}

int unreadable(AccessState* inst, uint32_t address, HostValue* result) {
  if (!inst->ignoreBadPointers) return ERR_BAD_POINTER;
  badPointerResult(inst, address, result);
  return 0;
}
