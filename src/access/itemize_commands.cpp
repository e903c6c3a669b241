// Itemizing (not built yet).
#include "../host/commands.h"
#include "../host/errors.h"

int kxItemize(const CommandCall&) { return ERR_UNDEFINED; }
int kxStrItemize(const CommandCall&) { return ERR_UNDEFINED; }
