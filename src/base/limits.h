// Every limit of the extender, named once; limits that follow from others
// are written as expressions of them.
#pragma once

constexpr int WORK_AREA_SIZE = 1664;  // resolver and declaration scratch
constexpr int TEXT_BUFFER_SIZE = 256; // text scratch of conversion and itemizing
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
