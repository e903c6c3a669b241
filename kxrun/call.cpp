// Call(file): a script runs another script file (a library of type
// definitions, say) in its own state: the variables, the extenders and
// everything they hold stay shared. A failure inside names the file and
// its line and ends the calling script as a failure of its own would.
#include "call.h"
#include <windows.h>
#include <cstdio>
#include <string>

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

bool readFile(const std::string& path, std::string& text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return true;
}

// Restores the calling script's place when the called file ends, however.
struct CallFrame {
  Interpreter& in;
  std::string saved;
  CallFrame(Interpreter& i, const std::string& path) : in(i), saved(i.scriptPath) {
    in.scriptPath = path;
    ++g_depth;
  }
  ~CallFrame() {
    in.scriptPath = saved;
    --g_depth;
  }
};

}  // namespace

Value hostCall(Interpreter& in, const Expr&, std::vector<Value>& args) {
  if (!(args[0].flags & VALUE_TEXT) || args[0].s.empty())
    throw ScriptError{"Call needs the name of a script file, not " + describe(args[0])};
  const std::string name = args[0].s;
  std::string path = findScript(name, in.scriptPath);
  if (path.empty())
    throw ScriptError{"Call cannot find the script '" + name + "' beside the calling script or beside kxrun"};
  std::string text;
  if (!readFile(path, text)) throw ScriptError{"Call cannot open the script '" + name + "'"};
  if (g_depth >= kMaxDepth) throw ScriptError{"Call of '" + name + "': calls nest more than 32 deep"};

  // Every line is parsed before the first one runs, as for the main script.
  std::vector<Statement> program;
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    Statement st;
    try {
      if (parseLine(line, number, st)) program.push_back(std::move(st));
    } catch (const SyntaxError& e) {
      throw ScriptError{name + ":" + std::to_string(number) + ":" + std::to_string(e.column) +
                        ": syntax error: " + e.message};
    }
  }

  CallFrame frame(in, path);
  for (const Statement& st : program) {
    std::string where = name + ":" + std::to_string(st.line) + ": ";
    try {
      in.run(st);
    } catch (const ScriptError& e) {
      throw ScriptError{where + e.message};
    } catch (const ExtenderFailure& f) {
      throw ExtenderFailure{where + f.function, f.text};
    }
  }
  return Value();
}
