/* mytime.h: a header of one's own. It declares, under names of its own,
   the C run time's broken-down time and two procedures of msvcrt.dll that
   use it; the Windows types come from <windows.h>. The generator makes
   mytime.kx of it (see examples/12_own_header.kx):

     tools/kxgen/kxgen.py --header examples/own/mytime.h --have defs/base.kx -o examples/own/mytime.kx

   --have defs/base.kx leaves out what the library's base.kx defines, so a
   script loads base.kx first and then mytime.kx. */
#include <windows.h>

/* The fields of msvcrt's struct tm. */
typedef struct MY_TIME {
  int sec, min, hour;   /* 0-59, 0-59, 0-23 */
  int day, month, year; /* 1-31, 0-11, years since 1900 */
  int weekday, yearday; /* 0-6 from Sunday, 0-365 */
  int dst;              /* daylight saving time in force */
} MY_TIME, *PMY_TIME;

/* The broken-down time, in UTC, of a count of seconds since 1970. */
PMY_TIME __cdecl _gmtime32(const LONG *seconds);

/* Writes a time as text after a format such as "%Y-%m-%d". */
SIZE_T __cdecl strftime(LPSTR buffer, SIZE_T size, LPCSTR format, const MY_TIME *time);
