// Callback items (not built yet).
#include "../host/commands.h"
#include "../host/errors.h"

// The five commands answer ERR_UNDEFINED without reading their call or setting a result, and the
// slot release leaves the instance as it was.
int kxCBItemsAlloc(const CommandCall&) { return ERR_UNDEFINED; }
int kxCBItemDef(const CommandCall&) { return ERR_UNDEFINED; }
int kxCBItemVar(const CommandCall&) { return ERR_UNDEFINED; }
int kxCBItemError(const CommandCall&) { return ERR_UNDEFINED; }
int kxCBItemsFree(const CommandCall&) { return ERR_UNDEFINED; }

#include "cb_release.h"
void releaseCbItemsBlock(ExtenderInstance*, int) {}
