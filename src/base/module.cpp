// The module-wide state, set by the library's process notifications.
#include "module.h"

HINSTANCE gModule = nullptr;
DWORD gTlsSlot = TLS_OUT_OF_INDEXES;
