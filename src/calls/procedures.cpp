// Finding a procedure: the procedure cache and the loader's unload reports
// behind it, and procedures named by address.
#include "procedures.h"
#include <cstdint>
#include <cstring>
#include "../base/numtext.h"
#include "../base/text.h"

namespace {

constexpr ULONG REASON_UNLOADED = 2;  // LDR_DLL_NOTIFICATION_REASON_UNLOADED

typedef VOID(CALLBACK* NotifyFn)(ULONG reason, const void* data, void* context);
typedef LONG(NTAPI* RegisterFn)(ULONG flags, NotifyFn fn, void* context, void** cookie);
typedef LONG(NTAPI* UnregisterFn)(void* cookie);

INIT_ONCE gRegistration = INIT_ONCE_STATIC_INIT;  // asks for the reports once a process
void* gCookie = nullptr;  // the registration; written once, under gRegistration

// The loader calls this for every module it loads or unloads.
VOID CALLBACK onModuleEvent(ULONG reason, const void*, void*) {
  if (reason == REASON_UNLOADED) InterlockedIncrement(&gModuleUnloads);
}

template <typename Fn>
Fn ntdllProc(const char* name) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)))
               : nullptr;
}

// Registers for the reports; runs once a process, whichever thread comes first.
BOOL CALLBACK registerOnce(INIT_ONCE*, void*, void**) {
  auto reg = ntdllProc<RegisterFn>("LdrRegisterDllNotification");
  if (reg && reg(0, onModuleEvent, nullptr, &gCookie) == 0) InterlockedExchange(&gUnloadReports, 1);
  return TRUE;
}

}  // namespace

volatile LONG gModuleUnloads = 0;
volatile LONG gUnloadReports = 0;

bool startUnloadReports() {
  InitOnceExecuteOnce(&gRegistration, registerOnce, nullptr, nullptr);
  return gUnloadReports != 0;
}

FARPROC cachedProcAddress(CallsState* inst, HMODULE module, const char* name) {
  uint32_t hash;
  int32_t length;
  if (inst->cachesOff || !noteModuleUnloads(inst) ||
      !hashText(name, PROC_CACHE_NAME_MAX, &hash, &length))
    return GetProcAddress(module, name);
  auto& cache = inst->procCache;
  // Taken before the lookup: an unload during it leaves the new entry stale.
  Generation generation = inst->generation;
  if (const ProcCacheEntry* e = cache.find(generation, [&](const ProcCacheEntry& k) {
        return k.module == module && k.hash == hash && sameName(k.name, name);
      }))
    return reinterpret_cast<FARPROC>(e->proc);
  FARPROC proc = GetProcAddress(module, name);
  if (proc) {
    ProcCacheEntry& e = cache.replaceOldest(generation);
    e.module = module;
    e.proc = reinterpret_cast<void*>(proc);
    e.hash = hash;
    std::memcpy(e.name, name, static_cast<size_t>(length) + 1);
  }
  return proc;
}

void releaseProcCache() {
  if (InterlockedExchange(&gUnloadReports, 0) == 0) return;
  auto unreg = ntdllProc<UnregisterFn>("LdrUnregisterDllNotification");
  if (unreg) unreg(gCookie);
}

namespace {

constexpr DWORD EXECUTABLE = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                             PAGE_EXECUTE_WRITECOPY;

}  // namespace

bool isExecutable(uint32_t address) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info)
    return false;
  return info.State == MEM_COMMIT && (info.Protect & EXECUTABLE) != 0 &&
         (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

int procedureAtAddress(const char* text, FARPROC* proc) {
  *proc = nullptr;
  int32_t number;
  if (readInteger(text + 1, &number) != 0) return ERR_NO_PROCEDURE;
  uint32_t address = static_cast<uint32_t>(number);
  if (!isExecutable(address)) return ERR_NO_PROCEDURE;
  *proc = reinterpret_cast<FARPROC>(address);
  return 0;
}
