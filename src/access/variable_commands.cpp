// Define, get, set, pointer, size and cast (not built yet).
#include "../host/commands.h"
#include "../host/errors.h"

int kxDef(const CommandCall&) { return ERR_UNDEFINED; }
int kxPtr(const CommandCall&) { return ERR_UNDEFINED; }
int kxStrDef(const CommandCall&) { return ERR_UNDEFINED; }
int kxGet(const CommandCall&) { return ERR_UNDEFINED; }
int kxSet(const CommandCall&) { return ERR_UNDEFINED; }
int kxSizeOf(const CommandCall&) { return ERR_UNDEFINED; }
int kxCast(const CommandCall&) { return ERR_UNDEFINED; }
