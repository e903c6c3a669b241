// The runner of kxrun scripts behind script_runs.h: CreateProcess with
// standard output and error sent to files, at most kParallel at once.
#include "script_runs.h"
#include <windows.h>
#include <fstream>
#include <sstream>

namespace {

// Writes each script to a file, starts kxrun on it and later fills in the ScriptRun from the exit
// status and the two output files. runScripts keeps started processes in a list, oldest first, and
// hands one to collect whenever the list is full, then drains the rest. The list points into the
// caller's vector, and file names come from ScriptRun::name, so names must differ within one call.
constexpr size_t kParallel = 8;            // processes at once: more only crowd the wineserver
constexpr DWORD kScriptTimeoutMs = 30000;  // longest a single script may take
const char kRunsFolder[] = "docs_runs";

std::string kxrunPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A failed call gives 0 and a truncated path gives MAX_PATH; both end as an empty string, so the
  // result is the bare "kxrun.exe".
  std::string s(path, n < MAX_PATH ? n : 0);
  size_t slash = s.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : s.substr(0, slash + 1)) + "kxrun.exe";
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

HANDLE openOutput(const std::string& path) {
  // TRUE makes the handle inheritable, without which the child could not write to it.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A started process and the run it belongs to.
struct Running {
  HANDLE process;
  ScriptRun* run;
};

void collect(const Running& r) {
  DWORD code = 0;
  if (WaitForSingleObject(r.process, kScriptTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(r.process, 99);
    // TerminateProcess only requests the end; without this wait the exit code could still read as
    // "still active" and the files might be incomplete.
    WaitForSingleObject(r.process, INFINITE);
  }
  GetExitCodeProcess(r.process, &code);
  CloseHandle(r.process);
  std::string base = std::string(kRunsFolder) + "\\" + r.run->name;
  r.run->status = static_cast<int>(code);
  r.run->out = readWhole(base + ".out");
  r.run->err = readWhole(base + ".err");
}

}  // namespace

void runScripts(std::vector<ScriptRun>& runs) {
  CreateDirectoryA(kRunsFolder, nullptr);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t parallel = 12;
  const std::string exe = kxrunPath();
  std::vector<Running> running;
  for (ScriptRun& run : runs) {
    std::string base = std::string(kRunsFolder) + "\\" + run.name;
    {
      // The inner block closes the stream, so the script is on disk before kxrun opens it.
      std::ofstream script(base + ".kx", std::ios::binary);
      script << run.text;
    }
    HANDLE out = openOutput(base + ".out");
    HANDLE err = openOutput(base + ".err");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::string command = "\"" + exe + "\" \"" + base + ".kx\"";
    BOOL started = CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &si, &pi);
    // The child holds its own copies; leaving these open would pass them on to every later child
    // as well.
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(nul);
    if (!started) {
      run.err = "cannot start " + exe;
      continue;
    }
    CloseHandle(pi.hThread);
    running.push_back({pi.hProcess, &run});
    if (running.size() == kParallel) {
      std::vector<HANDLE> handles;
      for (const Running& r : running) handles.push_back(r.process);
      DWORD which = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                           kScriptTimeoutMs);
      // A timeout or failure yields an index past the list, so the oldest process is taken, and
      // collect gives it one more wait before ending it.
      size_t done = which - WAIT_OBJECT_0 < handles.size() ? which - WAIT_OBJECT_0 : 0;
      collect(running[done]);
      running.erase(running.begin() + static_cast<long>(done));
    }
  }
  for (const Running& r : running) collect(r);
}
