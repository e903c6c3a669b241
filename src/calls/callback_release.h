// Release of one callback-item block slot, shared by kxCBItemsFree and the
// release of the heap.
#pragma once

struct ExtenderInstance;

// Frees the block in slot (0..7) with everything it owns and empties the
// slot; an empty slot is left alone.
void releaseCbItemsBlock(ExtenderInstance* inst, int slot);
