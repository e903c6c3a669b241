// Hexadecimal and string access (not built yet).
#include "../host/commands.h"
#include "../host/errors.h"

int kxHexGet(const CommandCall&) { return ERR_UNDEFINED; }
int kxHexSet(const CommandCall&) { return ERR_UNDEFINED; }
int kxStrGet(const CommandCall&) { return ERR_UNDEFINED; }
int kxStrSet(const CommandCall&) { return ERR_UNDEFINED; }
int kxStrLen(const CommandCall&) { return ERR_UNDEFINED; }
