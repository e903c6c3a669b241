// The thread's last error kept across a stretch of the extender's own work.
#pragma once
#include <windows.h>

// Saves the thread's last error and sets it back when the scope ends: the
// extender reports the system's errors only after DLL calls, so the system
// calls of its own work (probes, conversions) leave it as they found it.
struct KeepLastError {
  DWORD saved = GetLastError();
  ~KeepLastError() { SetLastError(saved); }
};
