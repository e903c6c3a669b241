/* mysums.dll, a DLL of one's own for examples/14_own_dll.kx. Built by the
   build (beside kxrun.exe), or by hand:

     i686-w64-mingw32-gcc -shared -O2 -o mysums.dll mysums.c -Wl,--kill-at

   --kill-at exports the standard-convention procedures under their plain
   names (SumsAdd); without it they are exported decorated (SumsAdd@8). */
#define MYSUMS_API __declspec(dllexport)
#include "mysums.h"

LONG WINAPI SumsAdd(LONG a, LONG b) { return a + b; }

LONG __cdecl SumsTotal(const LONG *values, LONG count) {
  LONG sum = 0;
  for (LONG i = 0; i < count; ++i) sum += values[i];
  return sum;
}

void WINAPI SumsSwap(SUMS_PAIR *pair) {
  LONG first = pair->first;
  pair->first = pair->second;
  pair->second = first;
}
