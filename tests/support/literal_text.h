// Reference literal texts for tests: the text the extender reads as an
// address, an entry handle and (when not 0) a count. Written here by the
// tests' own hand, so that the library's writer is checked against it.
#pragma once
#include <cstdint>
#include <string>

// The 128 digits of the literal's numbers: 0..9, A..Z, a..z, '^', '~', then
// the bytes 0xB0..0xEF.
inline char base128Digit(uint32_t d) {
  if (d < 10) return static_cast<char>('0' + d);
  if (d < 36) return static_cast<char>('A' + d - 10);
  if (d < 62) return static_cast<char>('a' + d - 36);
  if (d == 62) return '^';
  if (d == 63) return '~';
  return static_cast<char>(0xB0 + d - 64);
}

// The base-128 digits of a number, most significant first.
inline std::string base128Text(uint32_t v) {
  std::string s;
  do {
    s.insert(s.begin(), base128Digit(v % 128));
    v /= 128;
  } while (v);
  return s;
}

// The literal text of an address and a handle, with a count when not 0.
inline std::string literalOf(uint32_t address, uint32_t handle, int32_t count = 0) {
  std::string s = "#" + base128Text(address) + "#" + base128Text(handle) + "#";
  if (count < 0) s += "-" + base128Text(0u - static_cast<uint32_t>(count)) + "#";
  if (count > 0) s += base128Text(static_cast<uint32_t>(count)) + "#";
  return s;
}

// Handle of the entry at this index of a fresh table (serial = index).
constexpr uint32_t freshHandle(uint32_t index) { return index << 16 | index; }
