// The procedure a call names: an exported name looked up in the module, or
// "*" and a number, the address of a procedure known only by its address.
#pragma once
#include <windows.h>
#include <cstdint>

struct CallsState;

// Starts a procedure text that names an address. No exported name starts
// with it: exports are C names or decorated ones (starting _, @ or ?).
constexpr char PROC_ADDRESS_MARK = '*';

// The address a procedure text names, in *proc: a name through the module's
// exports, an address only when it lies in committed memory that may be
// executed. 0, or ERR_NO_PROCEDURE with *proc null.
int findProcedure(CallsState* inst, HMODULE module, const char* name, FARPROC* proc);

// Whether the byte at address lies in committed memory that may be executed.
bool isExecutable(uint32_t address);
