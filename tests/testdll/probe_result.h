// What the test DLL's checked call reports of one callback, shared by the
// test DLL and the tests that use its kxtProbe export.
#pragma once
#include <cstdint>

struct ProbeResult {
  uint32_t eax;      // EAX after the call
  int32_t removed;   // argument bytes the callee removed
  int32_t regsKept;  // 1: EBX, ESI, EDI and EBP unchanged
  int32_t pad;       // keeps st0 at 16
  double st0;        // ST0 after the call, when asked for
};
static_assert(sizeof(ProbeResult) == 24);

// int __stdcall kxtProbe(proc, slots, count, floating, out)
typedef int(__stdcall* ProbeFn)(const void*, const uint32_t*, int32_t, int32_t, ProbeResult*);
