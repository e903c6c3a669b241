// The guarded accesses: each links its record around one access routine.
#include "guarded_access.h"

bool guardedCopy(void* dst, const void* src, uint32_t n) {
  AccessFrame frame;  // linked and filled in by the access routine and its handler
  frame.handler = reinterpret_cast<void*>(&kxAccessHandler);
  return accessCompleted(kxAccessCopy(&frame, dst, src, n), frame);
}

bool guardedFill(void* dst, uint8_t value, uint32_t n) {
  AccessFrame frame;  // linked and filled in by the access routine and its handler
  frame.handler = reinterpret_cast<void*>(&kxAccessHandler);
  return accessCompleted(kxAccessFill(&frame, dst, value, n), frame);
}

bool guardedTextLength(const char* s, uint32_t max, uint32_t* length) {
  AccessFrame frame;  // linked and filled in by the access routine and its handler
  frame.handler = reinterpret_cast<void*>(&kxAccessHandler);
  return accessCompleted(kxAccessLength(&frame, s, max, length), frame);
}

bool guardedWideLength(const uint16_t* s, uint32_t max, uint32_t* length) {
  AccessFrame frame;  // linked and filled in by the access routine and its handler
  frame.handler = reinterpret_cast<void*>(&kxAccessHandler);
  return accessCompleted(kxAccessLengthW(&frame, s, max, length), frame);
}

bool guardedTextCopy(char* dst, const char* src, uint32_t max, uint32_t* length) {
  AccessFrame frame;  // linked and filled in by the access routine and its handler
  frame.handler = reinterpret_cast<void*>(&kxAccessHandler);
  return accessCompleted(kxAccessCopyText(&frame, dst, src, max, length), frame);
}
