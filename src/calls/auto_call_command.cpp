// Automatic DLL call with callbacks (not built yet).
#include "../host/commands.h"
#include "../host/errors.h"

int kxCBAutoDllCall(const CommandCall&) { return ERR_UNDEFINED; }
