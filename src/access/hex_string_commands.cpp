// Objects as raw bytes in hexadecimal text, and text held in characters,
// character arrays or behind character pointers.
#include <cstring>
#include "access_commands.h"
#include "../base/errors.h"
#include "../base/guarded_access.h"
#include "../base/probe.h"
#include "../types/resolve.h"
#include "char_target.h"
#include "convert.h"
#include "store_value.h"
#include "wide_text.h"

namespace {


// Value of a hexadecimal digit, at (character code - 16) AND 31: digits give
// 0-9, letters A-F in either case 10-15, and every other character the
// value at its position, so no character is refused.
constexpr uint8_t kHexDigitValue[32] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0,
    0, 10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

uint8_t hexValueOf(char c) {
  return kHexDigitValue[(static_cast<uint8_t>(c) - 16u) & 31u];
}

// Memory that cannot be written: 713, or (tolerated) the script's own value
// back, as a refused store answers.
int unwritable(const CommandCall& call, const HostValue& value) {
  if (int rc = badPointer(call.inst)) return rc;
  *call.result = value;
  return 0;
}

// Length of the text at address, up to its terminator or to maxLength
// bytes, when all of that can be read.
bool readableTextLength(uint32_t address, uint32_t maxLength, uint32_t* length) {
  return guardedTextLength(reinterpret_cast<const char*>(address), maxLength, length);
}

constexpr uint32_t HEX_CHUNK = 256;  // bytes read or written at a time

}  // namespace

// kxHexGet(reference): the bytes from the last down to the first, two digits each.
int kxHexGet(const CommandCall& call) {
  ResolvedRef ref;
  if (int rc = resolveArg(call, 0, &ref)) return rc;
  AccessState* inst = accessOf(call);
  if (!canRead(ref.address, ref.size)) return unreadable(inst, ref.address, call.result);
  if (ref.size > (MAX_OBJECT_SIZE - 1) / 2) return ERR_HEAP_FULL;
  auto* text = static_cast<char*>(newCallTemp(inst, 2 * ref.size + 1));
  if (!text) return ERR_HEAP_FULL;
  // The bytes come over in chunks from the last down, as the text lists them.
  char* p = text;
  uint8_t chunk[HEX_CHUNK];
  for (uint32_t end = ref.size; end > 0;) {
    uint32_t n = end < HEX_CHUNK ? end : HEX_CHUNK;
    end -= n;
    if (!readBytes(inst, chunk, ref.address + end, n))
      return unreadable(inst, ref.address, call.result);
    for (uint32_t i = n; i-- > 0;) {
      *p++ = kHexDigits[chunk[i] >> 4];
      *p++ = kHexDigits[chunk[i] & 15];
    }
  }
  setTextResult(call.result, text);
  return 0;
}

// kxHexSet(reference, text): pairs from the start fill the bytes from the last down.
int kxHexSet(const CommandCall& call) {
  ResolvedRef ref;
  if (int rc = resolveArg(call, 0, &ref)) return rc;
  AccessState* inst = accessOf(call);
  const char* text = argText(call, 1);
  if (std::strlen(text) / 2 != ref.size) return ERR_HEX_LENGTH;
  if (!writesWhole(inst, ref.address, ref.size) && !canWrite(ref.address, ref.size))
    return unwritable(call, call.args[1]);
  // Chunks from the last byte down, as the pairs fill them.
  uint8_t chunk[HEX_CHUNK];
  for (uint32_t end = ref.size; end > 0;) {
    uint32_t n = end < HEX_CHUNK ? end : HEX_CHUNK;
    end -= n;
    for (uint32_t i = n; i-- > 0; text += 2)
      chunk[i] = static_cast<uint8_t>(16 * hexValueOf(text[0]) + hexValueOf(text[1]));
    if (!writeBytes(inst, ref.address + end, chunk, n)) return unwritable(call, call.args[1]);
  }
  inst->charResult[0] = '\0';
  setTextResult(call.result, inst->charResult);
  return 0;
}

// kxStrGet(reference): the text of a character, an array or behind a pointer.
int kxStrGet(const CommandCall& call) {
  AccessState* inst = accessOf(call);
  if (int rc = requireHeap(inst)) return rc;
  CharTarget t;
  int rc = resolveCharTarget(inst, argText(call, 0), &t);
  if (rc == ERR_BAD_POINTER) return unreadable(inst, t.address, call.result);
  if (rc) return rc;
  if (t.wide) {
    rc = getWideText(inst, t.address, t.count, call.result);
    return rc == ERR_BAD_POINTER ? unreadable(inst, t.address, call.result) : rc;
  }
  if (t.count == 0) {
    // Behind a character pointer the text, probed up to its terminator, is
    // handed out where it lies.
    uint32_t length;
    if (!readableTextLength(t.address, ANY_LENGTH, &length))
      return unreadable(inst, t.address, call.result);
    setTextResult(call.result, reinterpret_cast<const char*>(t.address));
    return 0;
  }
  return loadValue(inst, t.entry, t.count, t.address, call.result);
}

// kxStrSet(reference, text): stores the text, cut to an array's size.
int kxStrSet(const CommandCall& call) {
  AccessState* inst = accessOf(call);
  if (int rc = requireHeap(inst)) return rc;
  CharTarget t;
  int rc = resolveCharTarget(inst, argText(call, 0), &t);
  if (rc == ERR_BAD_POINTER) return unwritable(call, call.args[1]);
  if (rc) return rc;
  if (t.wide) {
    rc = setWideText(inst, t.address, t.count, &call.args[1], call.result);
    return rc == ERR_BAD_POINTER ? unwritable(call, call.args[1]) : rc;
  }
  uint32_t count = t.count;
  if (count == 0) count = static_cast<uint32_t>(std::strlen(argText(call, 1))) + 1;
  return storeValue(inst, t.entry, count, t.address, &call.args[1], call.result);
}

// kxStrLen(reference): bytes (or code units) before the first zero one, at
// most an array's own; 1 for a single character.
int kxStrLen(const CommandCall& call) {
  AccessState* inst = accessOf(call);
  if (int rc = requireHeap(inst)) return rc;
  CharTarget t{};
  int rc = resolveCharTarget(inst, argText(call, 0), &t);
  uint32_t length = 1;
  // A character array's text ends with the array when no zero byte ends it
  // sooner; behind a plain character pointer it runs to its terminator. A
  // wide text counts its code units the same way.
  uint32_t scan = t.count == 0 ? ANY_LENGTH : t.count;
  if (rc == 0 && t.count != 1 &&
      !(t.wide ? wideLength(inst, t.address, scan, &length)
               : readableTextLength(t.address, scan, &length)))
    rc = ERR_BAD_POINTER;
  if (rc == ERR_BAD_POINTER) {
    // Unreadable characters, or a text that runs into unreadable memory
    // before its terminator, count as no text at all.
    if ((rc = badPointer(inst))) return rc;
    length = 0;
  }
  if (rc) return rc;
  setIntResult(call.result, static_cast<int32_t>(length));
  return 0;
}
