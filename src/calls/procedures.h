// The procedure a call names: an exported name looked up in the module
// through the instance's procedure cache (the loader's own lookup takes its
// lock and searches the export names at every call; a kept address holds
// while the generation does, which every module unload the loader reports
// raises), or "*" and a number, the address of a procedure known only by
// its address, checked against the memory map so that a wrong number is
// never a jump into data or into nothing.
#pragma once
#include <windows.h>
#include <cstdint>
#include "calls_state.h"
#include "../base/errors.h"

// What GetProcAddress(module, name) answers; from the instance's cache when
// the same pair was looked up at the instance's current generation.
FARPROC cachedProcAddress(CallsState* inst, HMODULE module, const char* name);

// The loader's reports: unloads counted so far, on whichever thread
// unloads, and whether the reports come (1).
extern volatile LONG gModuleUnloads;
extern volatile LONG gUnloadReports;

// Asks for the reports on first use; whether they come.
bool startUnloadReports();

// Raises the instance's generation when a module was unloaded since the
// last time it asked, and answers whether the reports come at all: without
// them nothing that depends on a module's exports may be kept. Inline: every
// DLL call asks.
inline bool noteModuleUnloads(CallsState* inst) {
  if (!gUnloadReports && !startUnloadReports()) return false;
  int32_t unloads = gModuleUnloads;
  if (unloads != inst->unloadsSeen) {
    inst->unloadsSeen = unloads;
    raiseGeneration(inst);
  }
  return true;
}

// Stops the loader's unload notifications; at process detach.
void releaseProcCache();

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
