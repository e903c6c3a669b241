// UTF-16 texts in script memory and their conversion to and from host
// texts, by the system's own conversion in the instance's code page.
#include "wide_text.h"
#include <windows.h>
#include <cstring>
#include "../base/errors.h"
#include "../base/guarded_access.h"
#include "../base/last_error.h"
#include "../base/memory.h"
#include "../base/probe.h"

namespace {

bool isHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 to host text into out (room bytes; out null measures), with the
// system's defaults: a character the code page lacks becomes a look-alike
// where the system has one (best fit), else the default character, and an
// unpaired surrogate the replacement character. Bytes written or needed; 0
// for none or a text that did not fit.
int toHost(uint32_t codePage, const uint16_t* units, uint32_t n, char* out, uint32_t room) {
  if (n == 0) return 0;
  return WideCharToMultiByte(codePage, 0, reinterpret_cast<LPCWCH>(units), static_cast<int>(n),
                             out, static_cast<int>(room), nullptr, nullptr);
}

// Host text to UTF-16 into out (room units; out null measures). Bytes that
// are not valid in the code page become the system's replacement character.
int toWide(uint32_t codePage, const char* text, uint32_t bytes, uint16_t* out, uint32_t room) {
  if (bytes == 0) return 0;
  return MultiByteToWideChar(codePage, 0, text, static_cast<int>(bytes),
                             reinterpret_cast<LPWSTR>(out), static_cast<int>(room));
}

// Each byte of the text became the code unit of its own value, below 128:
// plain ASCII, which converts back to the text itself.
bool asciiAsItStands(const char* text, uint32_t bytes, const uint16_t* units, uint32_t n) {
  if (n != bytes) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (units[i] >= 0x80 || units[i] != static_cast<uint8_t>(text[i])) return false;
  return true;
}

// The code units of a host text, in `into`'s own buffers; *bytes receives
// the text's length. 0 or ERR_HEAP_FULL.
int hostToWide(const AccessState* inst, const char* text, WideText* into, uint32_t* bytes) {
  KeepLastError keep;
  *bytes = static_cast<uint32_t>(std::strlen(text));
  int n = toWide(inst->codePage, text, *bytes, into->local, WIDE_LOCAL_UNITS);
  if (n == 0 && *bytes > 0) {
    // Longer than the stack's room: measured, then converted into a block.
    int need = toWide(inst->codePage, text, *bytes, nullptr, 0);
    if (need > 0) {
      into->owned = static_cast<uint16_t*>(kxAlloc(2 * static_cast<uint32_t>(need)));
      if (!into->owned) return ERR_HEAP_FULL;
      n = toWide(inst->codePage, text, *bytes, into->owned, static_cast<uint32_t>(need));
      into->units = into->owned;
    }
  }
  into->length = static_cast<uint32_t>(n);
  return 0;
}

}  // namespace

WideText::~WideText() {
  if (owned) kxFree(owned);
}

bool wideLength(const BaseState* inst, uint32_t address, uint32_t scan, uint32_t* length) {
  if (heapHolds(inst, address, 2)) {
    // Inside the heap the units are read in place, as far as the heap goes.
    uint32_t heapEnd = reinterpret_cast<uint32_t>(inst->heap) + static_cast<uint32_t>(inst->heapSize);
    uint32_t there = (heapEnd - address) / 2;
    uint32_t most = scan < there ? scan : there;
    const auto* units = reinterpret_cast<const uint16_t*>(address);
    uint32_t n = 0;
    while (n < most && units[n] != 0) ++n;
    if (n < most || most == scan) {
      *length = n;
      return true;
    }
  }
  return guardedWideLength(reinterpret_cast<const uint16_t*>(address), scan, length);
}

int readWideText(const BaseState* inst, uint32_t address, uint32_t scan, uint32_t keep,
                 WideText* out) {
  uint32_t length;
  if (!wideLength(inst, address, scan, &length)) return ERR_BAD_POINTER;
  uint32_t n = length < keep ? length : keep;
  // One unit past the cut tells whether the cut parts a pair.
  uint32_t held = n < length ? n + 1 : n;
  if (heapHolds(inst, address, 2 * held)) {
    out->units = reinterpret_cast<const uint16_t*>(address);
  } else {
    if (held > WIDE_LOCAL_UNITS) {
      out->owned = static_cast<uint16_t*>(kxAlloc(2 * held));
      if (!out->owned) return ERR_HEAP_FULL;
      out->units = out->owned;
    }
    if (!guardedCopy(const_cast<uint16_t*>(out->units), reinterpret_cast<const void*>(address),
                     2 * held))
      return ERR_BAD_POINTER;
  }
  if (n > 0 && isHighSurrogate(out->units[n - 1]) &&
      (n < length ? isLowSurrogate(out->units[n]) : length == scan))
    --n;
  out->length = n;
  return 0;
}

uint32_t wideFitting(const AccessState* inst, const uint16_t* units, uint32_t n,
                     uint32_t room, uint32_t* bytes) {
  KeepLastError keep;
  auto measure = [&](uint32_t k) {
    return static_cast<uint32_t>(toHost(inst->codePage, units, k, nullptr, 0));
  };
  uint32_t whole = measure(n);
  if (whole <= room) {
    *bytes = whole;
    return n;
  }
  // The longest prefix that fits, ending between characters: lo fits, hi does not.
  uint32_t lo = 0, hi = n, loBytes = 0;
  while (hi - lo > 1) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (isHighSurrogate(units[mid - 1]) && isLowSurrogate(units[mid])) {
      if (mid - 1 > lo) --mid;
      else if (mid + 1 < hi) ++mid;
      else break;
    }
    uint32_t b = measure(mid);
    if (b <= room) {
      lo = mid;
      loBytes = b;
    } else {
      hi = mid;
    }
  }
  *bytes = loBytes;
  return lo;
}

void wideToHost(const AccessState* inst, const uint16_t* units, uint32_t n, char* out,
                uint32_t bytes) {
  KeepLastError keep;
  toHost(inst->codePage, units, n, out, bytes);
}

int wideResult(AccessState* inst, const uint16_t* units, uint32_t n, HostValue* result) {
  KeepLastError keep;
  // A short text converts straight into textBuffer; a longer one is measured.
  int bytes = toHost(inst->codePage, units, n, inst->textBuffer, TEXT_MAX);
  if (bytes > 0 || n == 0) {
    inst->textBuffer[bytes] = '\0';
    setTextResult(result, inst->textBuffer);
    return 0;
  }
  int need = toHost(inst->codePage, units, n, nullptr, 0);
  auto* text = static_cast<char*>(newCallTemp(inst, static_cast<uint32_t>(need) + 1));
  if (!text) return ERR_HEAP_FULL;
  toHost(inst->codePage, units, n, text, static_cast<uint32_t>(need));
  setTextResult(result, text);
  return 0;
}

int getWideText(AccessState* inst, uint32_t address, uint32_t count, HostValue* result) {
  // An array without a terminator gives all its units but the last, as a
  // character array does; behind a pointer the text runs to its terminator.
  if (count == 1) {
    // A single unit is one character (or its own lone surrogate), nothing cut.
    uint16_t unit;
    if (!readBytes(inst, &unit, address, 2)) return ERR_BAD_POINTER;
    return wideResult(inst, &unit, unit ? 1 : 0, result);
  }
  uint32_t scan = count == 0 ? ANY_LENGTH : count;
  uint32_t keep = count == 0 ? ANY_LENGTH : count - 1;
  WideText w;
  if (int rc = readWideText(inst, address, scan, keep, &w)) return rc;
  return wideResult(inst, w.units, w.length, result);
}

int setWideText(AccessState* inst, uint32_t address, uint32_t count, const HostValue* text,
                HostValue* result) {
  const char* host = text && text->stringValue ? text->stringValue : "";
  WideText w;
  uint32_t bytes;
  if (int rc = hostToWide(inst, host, &w, &bytes)) return rc;
  const uint16_t* units = w.units;
  uint32_t n = w.length;
  // An array takes its units but one and a terminator; a pair that would
  // be parted is left out whole. A single unit takes the first character.
  uint32_t room = count == 0 ? n : count == 1 ? 1 : count - 1;
  if (n > room) {
    n = room;
    if (isHighSurrogate(units[n - 1]) && isLowSurrogate(units[n])) --n;
  }
  static const uint16_t kZero = 0;
  uint32_t total = count == 1 ? 2 : 2 * n + 2;
  if (!writesWhole(inst, address, total) && !canWrite(address, total)) return ERR_BAD_POINTER;
  bool written = count == 1 ? writeBytes(inst, address, n ? units : &kZero, 2)
                            : writeBytes(inst, address, units, 2 * n) &&
                                  writeBytes(inst, address + 2 * n, &kZero, 2);
  if (!written) return ERR_BAD_POINTER;
  // The result is the stored text: the script's own when all of it was
  // stored as it stands, else the units converted back.
  if (n == w.length && asciiAsItStands(host, bytes, units, n)) {
    setTextResult(result, host);
    return 0;
  }
  return wideResult(inst, units, n, result);
}

bool setCodePage(AccessState* inst, int32_t codePage) {
  if (codePage != 0 && !IsValidCodePage(static_cast<UINT>(codePage))) return false;
  inst->codePage = static_cast<uint32_t>(codePage);
  return true;
}
