// Call(file): a script runs another script file (a library of type
// definitions, say) in its own state: the variables, the extenders and
// everything they hold stay shared. A failure inside names the file and
// its line and ends the calling script as a failure of its own would.
#include "call.h"
#include <windows.h>
#include <string>
#include "script.h"

namespace {

constexpr int kMaxDepth = 32;  // calls inside called files, nested
int g_depth = 0;

bool isFile(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder part of a path, with its separator ("" for a bare name).
std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool isAbsolute(const std::string& p) {
  return (p.size() > 1 && p[1] == ':') || (!p.empty() && (p[0] == '\\' || p[0] == '/'));
}

std::string kxrunFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return folderOf(std::string(path, n < MAX_PATH ? n : 0));
}

// Where the named file is: beside the calling script (the current folder
// for statements read from standard input), then beside kxrun.exe.
std::string findScript(const std::string& name, const std::string& caller) {
  if (isAbsolute(name)) return isFile(name) ? name : std::string();
  std::string first = folderOf(caller) + name;
  if (isFile(first)) return first;
  std::string second = kxrunFolder() + name;
  if (isFile(second)) return second;
  return std::string();
}

// Counts the Calls in progress, however each ends.
struct CallDepth {
  CallDepth() { ++g_depth; }
  ~CallDepth() { --g_depth; }
};

}  // namespace

Value hostCall(Interpreter& in, const Expr&, std::vector<Value>& args) {
  if (!(args[0].flags & VALUE_TEXT) || args[0].s.empty())
    throw ScriptError{"Call needs the name of a script file, not " + describe(args[0])};
  const std::string name = args[0].s;
  // Before the file is read and checked, which takes stack too; with room
  // for the frames down to the run's own check.
  in.enterCall(name, 16 * 1024);
  std::string path = findScript(name, in.path());
  if (path.empty())
    throw ScriptError{"Call cannot find the script '" + name + "' beside the calling script or beside kxrun"};
  std::vector<std::string> texts;
  std::string error;
  if (!readScriptLines(path, texts, error)) throw ScriptError{"Call cannot open the script '" + name + "'"};
  if (g_depth >= kMaxDepth) throw ScriptError{"Call of '" + name + "': calls nest more than 32 deep"};

  // The whole file is parsed and checked before any of it runs, as the main
  // script is; the first mistake is reported. A file called again with the
  // same lines runs the program checked the first time, so a library
  // called in a loop takes its memory once.
  const Program* program = in.kept(name, path, texts);
  if (!program) {
    std::vector<Diagnostic> diagnostics;
    std::vector<Stmt> lines = parseLines(texts, 1, diagnostics);
    program = in.compile(name, lines, diagnostics, path);
    if (!program) {
      sortDiagnostics(diagnostics);
      const Diagnostic& d = diagnostics.front();
      std::string more = diagnostics.size() > 1 ? " (and " + std::to_string(diagnostics.size() - 1) + " more)" : "";
      throw ScriptError{name + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": syntax error: " +
                        d.message + more};
    }
    in.keep(path, std::move(texts), program);
  }

  // A failure inside names the place where it arose, after the line of the
  // Call, which stays the running statement.
  Interpreter::Location at = in.location();
  CallDepth depth;
  try {
    in.run(*program);
  } catch (const ScriptError& e) {
    std::string where = in.file() + ":" + std::to_string(in.line()) + ": ";
    in.restore(at);
    throw ScriptError{where + e.message, e.chain};
  } catch (const ExtenderFailure& f) {
    std::string where = in.file() + ":" + std::to_string(in.line()) + ": ";
    in.restore(at);
    throw ExtenderFailure{where + f.function, f.text, f.hint, f.chain};
  }
  return Value();
}
