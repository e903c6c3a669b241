// Small text tests shared across the layers; local loops, since a library
// call costs more than the few characters of a name or a reference.
#pragma once
#include <cstdint>

// Whether a text is missing or holds only spaces and tabs.
inline bool isBlank(const char* text) {
  if (!text) return true;
  while (*text == ' ' || *text == '\t') ++text;
  return *text == '\0';
}

// Exact comparison of two terminated texts.
inline bool sameName(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// FNV-1a of a text and its length in one pass; false when the text is
// longer than max, so a cache keeps only texts it can hold.
inline bool hashText(const char* text, int32_t max, uint32_t* hash, int32_t* length) {
  uint32_t h = 2166136261u;
  int32_t n = 0;
  for (; text[n]; ++n) {
    if (n == max) return false;
    h = (h ^ static_cast<unsigned char>(text[n])) * 16777619u;
  }
  *hash = h;
  *length = n;
  return true;
}
