/* features.h: a header of one's own that uses everything the generator
   handles, and a few things it refuses. tests/kxgen/features.kx is what
   the generator makes of it; the layout proof checks every structure. */
#include <windows.h>

/* #pragma pack regions */
#pragma pack(push, 1)
typedef struct PACKED_RECORD { BYTE tag; DWORD value; WORD count; double ratio; } PACKED_RECORD;
#pragma pack(pop)
#pragma pack(push, 2)
struct PACK2 { char c; LONGLONG big; struct { BYTE b; DWORD d; } inner; };
#pragma pack(pop)
typedef struct UNPACKED { char c; double d; } UNPACKED;

/* forward-declared, self-referencing and mutually referencing structures */
struct NODE;
typedef struct NODE *PNODE;
struct NODE { int value; PNODE next; struct NODE *prev; };
struct TREE_A;
struct TREE_B { struct TREE_A *up; int depth; };
struct TREE_A { struct TREE_B *down; struct TREE_B inner; };
struct OPAQUE_THING;                  /* never defined: only pointers to it */
typedef struct OPAQUE_THING *HOPAQUE;

/* enums, bitfields, nested unnamed members */
typedef enum COLOR { RED, GREEN, BLUE } COLOR;
typedef struct FLAGS {
  DWORD ready : 1; DWORD mode : 3; DWORD : 4; DWORD level : 8;
  WORD small : 2; BYTE last; COLOR color; enum COLOR shade;
} FLAGS;
typedef struct VARIANTISH {
  WORD kind;
  union {
    LONG l;
    double d;
    struct { DWORD lo, hi; } parts;
    struct { WORD w1; union { BYTE b; char ch; }; };
  };
} VARIANTISH;

/* arrays, pointers, wide characters, pointers to procedures */
typedef struct ARRAYS {
  char name[16]; int grid[3][4]; char *names[4]; POINT *points[2]; char **argv;
  wchar_t wide[8]; WCHAR title[4]; void *anything; const void *constant;
} ARRAYS;
typedef int (__stdcall *COMPARE_PROC)(const void *a, const void *b, LPARAM context);
typedef struct CALLBACKS { COMPARE_PROC compare; void (*notify)(int code); } CALLBACKS;

/* 64-bit integers */
typedef struct SIXTYFOUR { ULONGLONG total; LONGLONG delta; __int64 raw; LARGE_INTEGER li; DWORD64 d64; } SIXTYFOUR;

/* names longer than the extender's 31 characters */
typedef struct A_STRUCTURE_WHOSE_NAME_IS_LONGER_THAN_31 {
  int a_field_whose_name_is_longer_than_31_characters;
} LONG_NAMED;

/* a field's own packed attribute: the packing set field by field */
typedef struct FIELD_PACKED { char c; int i __attribute__((packed)); short s; } FIELD_PACKED;
typedef struct FIELD_PACKED64 { char c; long long q __attribute__((packed)); int z; } FIELD_PACKED64;

/* refused: each with its reason, and the rest is still made */
typedef struct FIELD_ALIGNED8 { char c; int i __attribute__((aligned(8))); } FIELD_ALIGNED8;
typedef struct FLEXIBLE { DWORD count; DWORD items[]; } FLEXIBLE;
typedef struct __declspec(align(16)) ALIGNED16 { int x; } ALIGNED16;
typedef struct HAS_LONG_DOUBLE { long double x; } HAS_LONG_DOUBLE;
typedef struct POINTS_TO_REFUSED { FLEXIBLE *flexible; int after; } POINTS_TO_REFUSED;

/* procedures */
BOOL __stdcall SortThings(CALLBACKS *callbacks, COMPARE_PROC compare, LPARAM context);
int __cdecl report_values(const char *format, ...);
DWORD __stdcall GetThingCount(void);
void __stdcall FillArrays(ARRAYS *out, SIXTYFOUR value, double scale);
void __fastcall FastThing(int a, int b);
