// The procedure a call names: an exported name looked up in the module, or
// "*" and a number, the address of a procedure known only by its address.
#pragma once
#include <windows.h>
#include <cstdint>
#include "proc_cache.h"
#include "../base/errors.h"

// Starts a procedure text that names an address. No exported name starts
// with it: exports are C names or decorated ones (starting _, @ or ?).
constexpr char PROC_ADDRESS_MARK = '*';

// The address that a procedure text of "*" and a number names (text starts
// at the "*"), in *proc, when it lies in committed memory that may be
// executed. 0, or ERR_NO_PROCEDURE with *proc null.
int procedureAtAddress(const char* text, FARPROC* proc);

// The address a procedure text names, in *proc: a name through the module's
// exports, "*" and a number through procedureAtAddress. 0, or
// ERR_NO_PROCEDURE with *proc null.
inline int findProcedure(CallsState* inst, HMODULE module, const char* name, FARPROC* proc) {
  if (name[0] == PROC_ADDRESS_MARK) return procedureAtAddress(name, proc);
  *proc = cachedProcAddress(inst, module, name);
  return *proc ? 0 : ERR_NO_PROCEDURE;
}

// Whether the byte at address lies in committed memory that may be executed.
bool isExecutable(uint32_t address);
