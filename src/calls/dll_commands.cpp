// DLL calls (not built yet).
#include "../host/commands.h"
#include "../host/errors.h"

int kxDllCall(const CommandCall&) { return ERR_UNDEFINED; }
int kxDllCallC(const CommandCall&) { return ERR_UNDEFINED; }
