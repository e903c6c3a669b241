// The per-instance record that control call -1 creates and -3 destroys.
// It owns the identifier table, the heap, the work area and every block
// handed out to scripts.
#pragma once
#include <cstdint>
#include "../base/abi.h"
#include "../types/ident_entry.h"
#include "../calls/proc_cache_record.h"

struct CbItemsBlock;
struct IdentIndex;

constexpr int WORK_AREA_SIZE = 1664;  // resolver and declaration scratch
constexpr int MAX_DEF_LEVELS = 8;     // outermost type plus 7 nested levels
constexpr int MAX_STATES = 16;        // kxStatePush depth
constexpr int MAX_CB_BLOCKS = 8;      // callback-item blocks
constexpr int CB_HANDLE_BASE = 256;   // handle of callback block 0
constexpr int MAX_MEM_BLOCKS = 128;   // kxMemAlloc blocks
constexpr int DEFAULT_HEAP_SIZE = 65536;
constexpr int MIN_HEAP_SIZE = 1024;
constexpr int DEFAULT_IDENT_CAPACITY = 1000;
constexpr int MIN_IDENT_CAPACITY = 100;
constexpr int MAX_IDENT_CAPACITY = 32767;
constexpr int TEXT_BUFFER_SIZE = 256;

struct ExtenderInstance {
  IdentEntry* identTable;            // identCapacity entries
  int32_t identCapacity;             // 0 while there is no heap
  int32_t identCount;                // entries in use, built-ins included
  uint32_t identSerial;              // high 16 bits: serial of the next entry
  uint8_t* heap;                     // the variable heap, null when absent
  int32_t heapSize;                  // bytes in the heap
  int32_t heapUsed;                  // bytes handed out to variables
  IdentEntry* charEntry;             // built-in "char"
  IdentEntry* lpstrEntry;            // built-in "LPSTR"
  IdentEntry* defEntry;              // structure being defined, or null
  int32_t defLevel;                  // nesting level of the definition, 0..7
  int32_t defIsUnion[MAX_DEF_LEVELS];      // per level: 1 for a union
  int32_t defOffset[MAX_DEF_LEVELS];       // per level: offset of the next field
  int16_t defAlign[MAX_DEF_LEVELS];        // per level: largest field alignment
  IdentEntry* defLastField[MAX_DEF_LEVELS];  // per level: last field when it began
  int32_t defSize[MAX_DEF_LEVELS];         // per level: largest field end
  char charResult[2];                // one-character result text
  void* callTemp;                    // result block freed after the completion call
  IdentEntry scratchEntry;           // type built on the fly for text access
  uint8_t* workBuffer;               // WORK_AREA_SIZE bytes of scratch
  char textBuffer[TEXT_BUFFER_SIZE]; // text scratch of conversion and itemizing
  HostValue scratchValue;            // value scratch of conversion
  int32_t lastError;                 // deferred code (713), read by kxLastError
  int32_t dllLastError;              // last system error after a DLL call or probe
  int32_t pack;                      // largest field alignment: 1, 2, 4 or 8
  int32_t ignoreBadPointers;         // 1: a failed probe is tolerated
  int32_t stateDepth;                // saved states, 0..16
  int32_t savedIdentCount[MAX_STATES];  // identCount of each saved state
  int32_t savedHeapUsed[MAX_STATES];    // heapUsed of each saved state
  CbItemsBlock* cbItemBlocks[MAX_CB_BLOCKS];  // handle of block i is 256 + i
  void* memBlocks[MAX_MEM_BLOCKS];   // blocks of kxMemAlloc, null when free
  IdentIndex* identIndex;            // name index of identTable, null: lookups scan
  ProcCache procCache;               // procedure addresses of recent DLL calls
};

// Fails with ERR_NO_HEAP when the instance has no heap.
int requireHeap(const ExtenderInstance* inst);

// Frees callTemp, if any, and clears it.
void clearCallTemp(ExtenderInstance* inst);

// Allocates a zero-filled block of n bytes that becomes callTemp (any
// previous one is freed first); null when the system has no memory.
void* newCallTemp(ExtenderInstance* inst, uint32_t n);

// Releases the heap, the identifier table and the callback-item blocks, as
// kxHeapDestroy and control call -3 do.
void releaseHeap(ExtenderInstance* inst);
