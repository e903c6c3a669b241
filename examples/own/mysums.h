/* mysums.h: the header of a small DLL of one's own, mysums.dll, built from
   mysums.c. The generator turns it into mysums.kx (see examples/14_own_dll.kx):

     tools/kxgen/kxgen.py --header examples/own/mysums.h --have defs/base.kx -o examples/own/mysums.kx */
#include <windows.h>

#ifndef MYSUMS_API
#define MYSUMS_API __declspec(dllimport)
#endif

/* A pair of numbers that SumsSwap exchanges in place. */
typedef struct SUMS_PAIR {
  LONG first;
  LONG second;
} SUMS_PAIR;

/* a + b, with the standard convention of the Windows API. */
MYSUMS_API LONG WINAPI SumsAdd(LONG a, LONG b);

/* The sum of count values, with the C convention. */
MYSUMS_API LONG __cdecl SumsTotal(const LONG *values, LONG count);

/* Exchanges the two numbers of a pair. */
MYSUMS_API void WINAPI SumsSwap(SUMS_PAIR *pair);
