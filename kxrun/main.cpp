// kxrun: a console host that loads an extender and runs a script file
// against it, or reads statements interactively when no file is given.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>
#include <new>
#include "interp.h"
#include "script.h"
#include "use.h"

namespace {

const char kUsage[] =
    "usage: kxrun [-x extender.dll | -n] [-L library.kxl] [script]\n"
    "  -x file   load this extender instead of kexal.dll beside kxrun.exe\n"
    "  -n        start with no extender (a script may call LoadExtender)\n"
    "  -L file   the library index that Use reads (else KX_LIBRARY, else\n"
    "            defs\\kexal.kxl beside kxrun.exe)\n"
    "  script    the script to run; without it, statements are read from\n"
    "            standard input and each value is printed\n";

std::string g_scriptName = "stdin";  // script name in messages
Interpreter* g_interp = nullptr;     // the running interpreter, for the filter

// The first machine exception that no one handled, on any thread.
struct Fault {
  volatile LONG taken;   // 1 once an exception is to be reported
  DWORD code;            // its code
  const char* file;      // the script file of that line
  int line;              // the script line that was running
  const char* function;  // the extender function that was running, or null
  bool otherThread;      // raised on a thread other than the script's
};
Fault g_fault{};
HANDLE g_faultReady = nullptr;   // set when g_fault is filled in
HANDLE g_reporterUp = nullptr;   // set once the reporter runs
HANDLE g_scriptThread = nullptr; // the thread that runs the script
DWORD g_scriptThreadId = 0;

// Writes one message line to standard error after what was printed so far.
void report(const std::string& text) {
  std::fflush(stdout);
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// An exception that escapes every handler, on any thread. The thread may
// have run out of stack, so it only records what the report needs and
// wakes the reporter; it, and any thread that faults after it, then waits
// for the reporter to end the process.
LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
  if (InterlockedCompareExchange(&g_fault.taken, 1, 0) == 0) {
    g_fault.code = info->ExceptionRecord->ExceptionCode;
    g_fault.line = g_interp ? g_interp->line() : 0;
    g_fault.file = g_interp && !g_interp->file().empty() ? g_interp->file().c_str() : g_scriptName.c_str();
    g_fault.function = g_runningFunction;
    g_fault.otherThread = GetCurrentThreadId() != g_scriptThreadId;
    SetEvent(g_faultReady);
  }
  for (;;) Sleep(INFINITE);
}

// The reporter: a thread of its own, with a whole stack, that waits for an
// exception, holds the script still, writes the one message and ends the
// process with status 3. Standard output is unbuffered, so all the script
// printed is out already; the message goes straight to the handle, since
// the held thread may own the runtime's stream locks.
DWORD WINAPI reportFault(void*) {
  SetEvent(g_reporterUp);
  WaitForSingleObject(g_faultReady, INFINITE);
  if (g_fault.otherThread) SuspendThread(g_scriptThread);
  char text[200];
  int n = std::snprintf(text, sizeof text, "%s:%d: exception 0x%08lX%s during %s; kxrun stops\n",
                        g_fault.file, g_fault.line, static_cast<unsigned long>(g_fault.code),
                        g_fault.otherThread ? " on another thread" : "",
                        g_fault.function ? g_fault.function : "the script");
  DWORD written;
  if (n > 0)
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(n < 200 ? n : 199), &written,
              nullptr);
  TerminateProcess(GetCurrentProcess(), 3);
  return 3;
}

// Prepares the report of exceptions: stack kept for the filter on the
// script's thread, the reporter thread, the filter.
void watchForFaults() {
  ULONG reserve = 64 * 1024;  // enough for the filter after a stack overflow
  SetThreadStackGuarantee(&reserve);
  g_scriptThreadId = GetCurrentThreadId();
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_scriptThread,
                  THREAD_SUSPEND_RESUME, FALSE, 0);
  g_faultReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_reporterUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE reporter = CreateThread(nullptr, 64 * 1024, reportFault, nullptr,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // A process that ends while a thread of it is still starting can fault
  // on its way out under Wine (seen at the usage exit), so wait for it.
  if (reporter) {
    WaitForSingleObject(g_reporterUp, INFINITE);
    CloseHandle(reporter);
  }
  SetUnhandledExceptionFilter(onUnhandled);
}

// The script's exit status; after an exception on another thread, the
// reporter's status instead.
int finish(int status) {
  if (g_fault.taken)
    for (;;) Sleep(INFINITE);
  return status;
}

// Returns the path of kexal.dll in kxrun.exe's own folder.
std::string defaultExtender() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n < MAX_PATH ? n : 0);
  size_t slash = s.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : s.substr(0, slash + 1)) + "kexal.dll";
}

// The place of the running statement for a message: "file:line: ".
std::string where(const Interpreter& in) {
  return (in.file().empty() ? g_scriptName : in.file()) + ":" + std::to_string(in.line()) + ": ";
}

// Runs a checked program and reports the error that ends it; returns 0, or
// the exit status the end asks for (1, or Exit's), with stop set when the
// script ends.
int runProgram(Interpreter& in, const Program& program, bool echo, bool& stop) {
  try {
    in.run(program, echo);
    return 0;
  } catch (const ScriptError& e) {
    report(where(in) + e.message + e.chain.text());
  } catch (const ExtenderFailure& f) {
    report(where(in) + f.function + " failed: " + f.text + f.hint + f.chain.text());
  } catch (const ExitRequest& x) {
    stop = true;
    return x.status;
  } catch (const std::bad_alloc&) {
    report(where(in) + "out of memory");
  }
  return 1;
}

// Runs a whole script file: every line is parsed and every block checked
// before the first statement runs.
int runFile(Interpreter& in, const std::string& path) {
  std::string error;
  bool unreadable = false;
  const Program* program = loadScript(in, path, path, error, unreadable);
  if (!program) {
    report(unreadable ? "kxrun: " + error : error);
    return 2;
  }
  bool stop = false;
  return runProgram(in, *program, false, stop);
}

// Reads one line of standard input without its line end; false at the end.
// The end of the input is final: once a read has met it (a pipe's end, a
// console's Ctrl+Z, a terminal's Ctrl+D), no read waits for more. A line
// of just Ctrl+D or Ctrl+Z, where a terminal passes the character through,
// ends it as well.
bool g_inputEnded = false;

bool readLine(std::string& line) {
  line.clear();
  if (g_inputEnded) return false;
  int c;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  if (c == EOF) g_inputEnded = true;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line == "\x04" || line == "\x1A") {
    g_inputEnded = true;
    return false;
  }
  return !(c == EOF && line.empty());
}

// Reads statements from standard input and prints the value of each. A line
// that opens a block is an entry with the lines up to the block's end; each
// entry is checked and run on its own, and the state stays between entries.
int runInteractive(Interpreter& in) {
  bool prompt = _isatty(_fileno(stdin)) != 0;
  int number = 1;
  for (;;) {
    std::vector<std::string> texts;
    int first = number;
    std::vector<Stmt::Kind> open;  // blocks the entry has opened and not closed
    do {
      if (prompt) {
        std::fputs(texts.empty() ? "kx> " : "..> ", stdout);
        std::fflush(stdout);
      }
      std::string line;
      if (!readLine(line)) break;
      texts.push_back(line);
      ++number;
      Stmt parsed;
      Stmt::Kind kind;
      try {
        parseLine(line, 0, parsed);
        kind = parsed.kind;
      } catch (const SyntaxError&) {
        kind = leadingKeyword(line);
      }
      if (blockDelta(kind) > 0) open.push_back(kind);
      else if (blockDelta(kind) < 0 && !open.empty() && blockPartner(open.back()) == kind) open.pop_back();
    } while (!open.empty());
    if (texts.empty()) return 0;
    std::vector<Diagnostic> diagnostics;
    std::vector<Stmt> lines = parseLines(texts, first, diagnostics);
    const Program* program = in.compile("stdin", lines, diagnostics);
    if (!program) {
      report(diagnosticsText("stdin", diagnostics, texts, first));
      continue;
    }
    bool stop = false;
    int status = runProgram(in, *program, true, stop);
    if (stop) return status;
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  watchForFaults();
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Unbuffered: what a script prints keeps its place among what the DLLs it
  // calls write to the same handle.
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  std::string extender = defaultExtender();
  bool loadDefault = true;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-x" && i + 1 < argc) {
      extender = argv[++i];
    } else if (a == "-L" && i + 1 < argc) {
      UseState::setIndexPath(argv[++i]);
    } else if (a == "-n") {
      loadDefault = false;
    } else if (a == "-h" || a == "--help" || a == "/?") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      report("kxrun: unknown option '" + a + "'\n" + kUsage);
      return 2;
    } else if (script.empty()) {
      script = a;
    } else {
      report(std::string("kxrun: only one script can be run at a time\n") + kUsage);
      return 2;
    }
  }

  Interpreter in;
  g_interp = &in;
  if (loadDefault) {
    std::string error;
    if (in.loadExtender(extender, error) < 0) {
      report("kxrun: " + error);
      return 2;
    }
  }
  if (script.empty()) return finish(runInteractive(in));
  g_scriptName = script;
  return finish(runFile(in, script));
}
