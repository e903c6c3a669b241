// Every limit of the extender, named once; a limit that follows from
// another is written as an expression of it.
#pragma once
#include <cstddef>
#include <cstdint>

// Texts read in one piece: a reference or one of its terms, a type name or
// dimension, a field of a reference literal, an item of an initialization
// list, a literal text copied for reading.
constexpr size_t TEXT_MAX = 255;                   // characters, without terminator
constexpr size_t TEXT_BUFFER_SIZE = TEXT_MAX + 1;  // one such text and its terminator
constexpr size_t INDEX_TEXT_MAX = 39;              // characters of a subscript's index
constexpr int IDENT_NAME_MAX = 31;                 // longest identifier
constexpr int MESSAGE_BUFFER_SIZE = 256;           // an error text or the title, terminator included
constexpr int BASE128_DIGITS_MAX = (32 + 6) / 7;   // digits of a 32-bit number in base 128
// A reference literal "#address#handle#count#": four "#", two numbers and a
// signed count, without terminator.
constexpr int REF_LITERAL_MAX = 4 + 2 * BASE128_DIGITS_MAX + (1 + BASE128_DIGITS_MAX);

// Sizes reach scripts as int32, so no object, layout, array or block may be
// larger than this.
constexpr uint32_t MAX_OBJECT_SIZE = 0x7FFFFFFFu;

// The heap and the identifier table of kxHeapCreate.
constexpr int DEFAULT_HEAP_SIZE = 65536;
constexpr int MIN_HEAP_SIZE = 1024;
constexpr int DEFAULT_IDENT_CAPACITY = 1000;
constexpr int MIN_IDENT_CAPACITY = 100;
constexpr int MAX_IDENT_CAPACITY = 32767;

// Structures, saved states and initialization lists.
constexpr int MAX_DEF_LEVELS = 8;     // outermost type plus 7 nested levels
constexpr int MAX_STATES = 16;        // kxStatePush depth
// Lists nested in one initialization text, the outermost one included. Each
// level of nesting takes a level of the C stack, which must not run out
// whatever the script's types. (Reference expressions nest their
// parenthesised groups on the stack too; TEXT_MAX bounds that at 127 levels.)
constexpr int MAX_LIST_NESTING = 64;

// Blocks that scripts allocate.
constexpr int MAX_MEM_BLOCKS = 128;   // kxMemAlloc blocks
constexpr int MAX_CB_BLOCKS = 8;      // callback-item blocks
constexpr int CB_HANDLE_BASE = 256;   // handle of callback block 0
constexpr int MAX_CB_ITEMS = 32;      // items per callback-item block
constexpr int32_t CB_STRINGS_DEFAULT = 4096;  // strings area and step when not given
constexpr int32_t CB_STRINGS_MIN = 1024;      // smallest initial strings area
constexpr int32_t CB_STEP_MIN = 256;          // smallest growth step

// DLL calls.
constexpr uint32_t MAX_ARG_AREA_BYTES = 65536;  // largest argument area placed on the stack
constexpr int PROC_CACHE_ENTRIES = 8;           // procedure addresses kept, replaced in turn
constexpr int PROC_CACHE_NAME_MAX = 63;         // longer names are always looked up
