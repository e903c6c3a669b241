// Module-wide state: the module handle and the one thread-local slot.
#pragma once
#include <windows.h>

extern HINSTANCE gModule;  // recorded at every process notification
extern DWORD gTlsSlot;     // allocated at process attach; ties callbacks to their call
