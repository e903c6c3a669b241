// The test DLL's procedures to call: stdcall and cdecl procedures over every
// passable type, typed returns, writes through pointers and the last error.
#include <windows.h>
#include <cstdint>
#include <cstring>
#include "slots.h"

#define KXT_EXPORT extern "C" __declspec(dllexport)

namespace {
uint32_t gSlots[KXT_MAX_SLOTS];  // raw slots of the last recording procedure
int32_t gSlotCount;              // how many it received
int32_t gCalls;                  // calls of the recording procedures

// Records n raw slots and returns n.
int record(const uint32_t* first, int n) {
  std::memcpy(gSlots, first, 4u * static_cast<uint32_t>(n));
  gSlotCount = n;
  ++gCalls;
  return n;
}
}  // namespace

// Copies the slots the last recording procedure saw; returns their number.
KXT_EXPORT int __cdecl kxtRecorded(uint32_t* out) {
  std::memcpy(out, gSlots, sizeof gSlots);
  return gSlotCount;
}

// Recording calls made since the DLL was loaded.
KXT_EXPORT int __cdecl kxtCalls() { return gCalls; }

// Stdcall recorders of 0 to 6 slots (each removes exactly its own slots).
KXT_EXPORT int __stdcall slots0() { return record(nullptr, 0); }
KXT_EXPORT int __stdcall slots1(uint32_t a) { return record(&a, 1); }
KXT_EXPORT int __stdcall slots2(uint32_t a, uint32_t b) {
  uint32_t s[] = {a, b};
  return record(s, 2);
}
KXT_EXPORT int __stdcall slots3(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t s[] = {a, b, c};
  return record(s, 3);
}
KXT_EXPORT int __stdcall slots4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t s[] = {a, b, c, d};
  return record(s, 4);
}
KXT_EXPORT int __stdcall slots6(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                uint32_t f) {
  uint32_t s[] = {a, b, c, d, e, f};
  return record(s, 6);
}
// The cdecl recorder reads six slots, whatever the caller placed.
KXT_EXPORT int __cdecl slotsC(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                              uint32_t f) {
  uint32_t s[] = {a, b, c, d, e, f};
  return record(s, 6);
}

// Every passable argument type at once; the sum of their values.
KXT_EXPORT double __stdcall mixStd(signed char c, short s, int i, float f, double d,
                                   const char* p) {
  return c + s + i + f + d + static_cast<double>(p ? std::strlen(p) : 0);
}
KXT_EXPORT double __cdecl mixC(signed char c, short s, int i, float f, double d,
                               const char* p) {
  return c + s + i + f + d + static_cast<double>(p ? std::strlen(p) : 0);
}
KXT_EXPORT unsigned __stdcall unsignedMix(unsigned char b, unsigned short w, unsigned u) {
  return b + w + u;
}

// Typed returns.
KXT_EXPORT int __stdcall retInt(int v) { return v; }
KXT_EXPORT int __cdecl retIntC(int v) { return v; }
KXT_EXPORT short __stdcall retShort(int v) { return static_cast<short>(v); }
KXT_EXPORT char __stdcall retChar(int v) { return static_cast<char>(v); }
KXT_EXPORT void* __stdcall retPointer(void* p) { return p; }
KXT_EXPORT float __stdcall retFloat(float v) { return v; }
KXT_EXPORT float __cdecl retFloatC(float v) { return v; }
KXT_EXPORT double __stdcall retDouble(double v) { return v; }
KXT_EXPORT double __cdecl retDoubleC(double v) { return v; }
KXT_EXPORT float __stdcall retFloatOf(double v) { return static_cast<float>(v); }
KXT_EXPORT double __stdcall retDoubleOfInt(int v) { return v / 4.0; }

// a + b + c + d at the x87's full precision, left in ST0 without rounding
// to a float, as a compiler keeping excess precision returns it; the
// caller's store rounds it once.
#define KXT_SUM_FLOATS_EXTENDED                                                 \
  "subl $4, %esp\n\t"                                                          \
  "fnstcw (%esp)\n\t"                                                          \
  "movw (%esp), %ax\n\t"                                                       \
  "orw $0x300, %ax\n\t" /* precision control: 64-bit significand */           \
  "movw %ax, 2(%esp)\n\t"                                                      \
  "fldcw 2(%esp)\n\t"                                                          \
  "flds 8(%esp)\n\t"                                                           \
  "fadds 12(%esp)\n\t"                                                         \
  "fadds 16(%esp)\n\t"                                                         \
  "fadds 20(%esp)\n\t"                                                         \
  "fldcw (%esp)\n\t"                                                           \
  "addl $4, %esp\n\t"
KXT_EXPORT __attribute__((naked)) float __stdcall sumFloatsExtended(float, float, float, float) {
  asm(KXT_SUM_FLOATS_EXTENDED "ret $16");
}
KXT_EXPORT __attribute__((naked)) float __cdecl sumFloatsExtendedC(float, float, float, float) {
  asm(KXT_SUM_FLOATS_EXTENDED "ret");
}

// Leaves three values on the x87 stack against the convention.
KXT_EXPORT void __stdcall leaveFpuJunk() { asm volatile("fld1\n\tfldz\n\tfld1"); }

// Writes through pointers.
KXT_EXPORT void __stdcall writeInts(int* p, int n) {
  for (int i = 0; i < n; ++i) p[i] = (i + 1) * 11;
}
KXT_EXPORT void __cdecl writeIntsC(int* p, int n) { writeInts(p, n); }
KXT_EXPORT int __stdcall writeText(char* p, int n) {
  const char text[] = "written";
  lstrcpynA(p, text, n);
  return lstrlenA(p);
}
KXT_EXPORT void __stdcall writeDouble(double* p, double v) { *p = v * 2; }

// The thread's last error.
KXT_EXPORT int __stdcall setError(DWORD e) {
  SetLastError(e);
  return 1;
}
KXT_EXPORT int __cdecl setErrorC(DWORD e) {
  SetLastError(e);
  return 1;
}

// Faults on purpose: reads through the pointer it is given.
KXT_EXPORT int __stdcall faultRead(const volatile int* p) { return *p; }
KXT_EXPORT void __stdcall raiseCode(DWORD code) { RaiseException(code, 0, 0, nullptr); }

// The benchmark's trivial procedures.
KXT_EXPORT int __stdcall f4(int a, int b, int c, int d) { return a + b + c + d; }
KXT_EXPORT int __cdecl f4c(int a, int b, int c, int d) { return a + b + c + d; }
KXT_EXPORT double __stdcall fd(double x, int n) { return x * n; }
