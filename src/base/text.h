// Small text tests shared across the layers; local loops, since a library
// call costs more than the few characters of a name or a reference.
#pragma once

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
