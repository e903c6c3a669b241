// The hints of failed extender calls.
#include "failure_hints.h"
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include "hints.h"
#include "interp.h"

std::vector<IdentEntry> identEntries(Interpreter& in, int32_t count) {
  int32_t bytes = count * static_cast<int32_t>(sizeof(IdentEntry));
  Value block = in.callExtenderFunction("kxmemalloc", {Value::integer(bytes)});
  auto* table = reinterpret_cast<const IdentEntry*>(static_cast<uintptr_t>(static_cast<uint32_t>(block.i)));
  std::vector<IdentEntry> entries;
  try {
    in.callExtenderFunction("kxgetidmem", {block, Value::integer(bytes)});
    entries.assign(table, table + count);
  } catch (const ExtenderFailure&) {
  }
  in.callExtenderFunction("kxmemfree", {block});
  return entries;
}

namespace {

constexpr size_t kShownText = 60;  // characters of a text argument a message shows

std::string quotedValue(const Value& v) {
  if (!(v.flags & VALUE_TEXT) || (v.flags & (VALUE_INT | VALUE_FLOAT))) return textOf(v);
  std::string body = v.s.size() > kShownText ? v.s.substr(0, kShownText) : v.s;
  std::string out = "\"";
  for (char c : body) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + (v.s.size() > kShownText ? "...\"" : "\"");
}

bool isText(const std::vector<Value>& args, size_t i) {
  return i < args.size() && (args[i].flags & VALUE_TEXT) && !(args[i].flags & (VALUE_INT | VALUE_FLOAT));
}

// True when the extender can size the reference or type text.
bool resolves(Interpreter& in, const std::string& text) {
  try {
    in.callExtenderFunction("kxsizeof", {Value::text(text)});
    return true;
  } catch (const ExtenderFailure&) {
    return false;
  } catch (const ScriptError&) {
    return false;
  }
}

// The names of the identifier table's entries in those roles (ENTRY_*),
// from a copy the extender makes; none when it cannot.
std::vector<std::string> tableNames(Interpreter& in, uint32_t roles) {
  std::vector<std::string> names;
  try {
    int32_t count = in.callExtenderFunction("kxinfo", {Value::integer(2)}).i;
    if (count <= 0) return names;
    for (const IdentEntry& e : identEntries(in, count))
      if ((e.flags & roles) && !(e.flags & ENTRY_ANONYMOUS)) names.emplace_back(e.name, strnlen(e.name, sizeof e.name));
  } catch (const ExtenderFailure&) {
  } catch (const ScriptError&) {
  }
  return names;
}

// The last name of a reference part: "pt.q" gives "q", "p->next" "next".
std::string lastName(const std::string& part) {
  size_t at = part.find_last_of(".>");
  return at == std::string::npos ? part : part.substr(at + 1);
}

// For a reference that fails: its first part that does not resolve, and
// the one before it, as "\n  'pt.q' ...", with the nearest defined name
// when the name is undefined. Parts end before '.', '[' and "->" outside
// brackets.
std::string failingPart(Interpreter& in, const std::string& ref, bool undefined) {
  std::vector<size_t> ends;
  int depth = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    char c = ref[i];
    if (c == '[') {
      if (depth == 0 && i > 0) ends.push_back(i);
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (depth == 0 && i > 0 && (c == '.' || (c == '-' && i + 1 < ref.size() && ref[i + 1] == '>'))) {
      ends.push_back(i);
    }
  }
  ends.push_back(ref.size());
  std::string good;
  for (size_t end : ends) {
    std::string part = ref.substr(0, end);
    size_t start = part.find_first_not_of(" *&");
    if (start == std::string::npos) continue;
    if (!resolves(in, part)) {
      std::string name = lastName(part.substr(start));
      bool field = !good.empty() && part.compare(good.size(), 1, "[") != 0;
      std::string nearest = undefined ? didYouMean(name, tableNames(in, field ? ENTRY_FIELD : ENTRY_NAMED)) : "";
      if (good.empty()) return "\n  '" + part + "' is not a defined type or variable" + nearest;
      return "\n  '" + good + "' is defined; the reference fails at '" + part + "'" + (field ? nearest : "");
    }
    good = part;
  }
  return "";
}

// The system's text for an error code, without its line end.
std::string systemText(DWORD code) {
  char buf[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           sizeof buf, nullptr);
  std::string s(buf, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s.empty() ? "system error " + std::to_string(code) : s + " (system error " + std::to_string(code) + ")";
}

bool hasFolder(const std::string& file) { return file.find_first_of("\\/:") != std::string::npos; }

// 757: where the DLL was looked for and what the system says of it.
std::string dllHint(const std::string& module) {
  if (module.empty() || module[0] == '?') return "";
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE h = LoadLibraryA(module.c_str());
  DWORD error = GetLastError();
  SetErrorMode(oldMode);
  if (h) {
    FreeLibrary(h);
    return "";
  }
  std::string where = hasFolder(module) ? "at that path only"
                                        : "in kxrun's folder, the system folders, the Windows folder, the current "
                                          "folder and the folders of PATH";
  return "\n  the DLL '" + module + "' was looked for " + where + "; the system says: " + systemText(error);
}

// 758 and 759: names near the procedure's that the DLL exports: its other
// A/W form, a decorated stdcall or cdecl form. bytes gets N of Name@N.
std::string exportedNames(const std::string& module, const std::string& proc, int& bytes) {
  bytes = -1;
  if (module.empty() || module[0] == '?' || proc.empty() || proc[0] == '#') return "";
  HMODULE h = LoadLibraryExA(module.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!h) return "";
  std::vector<std::string> found;
  auto look = [&](const std::string& name) {
    if (name != proc && GetProcAddress(h, name.c_str())) found.push_back(name);
  };
  char last = proc.back();
  if (last == 'A' || last == 'W') look(proc.substr(0, proc.size() - 1) + (last == 'A' ? "W" : "A"));
  else {
    look(proc + "A");
    look(proc + "W");
  }
  look("_" + proc);
  std::string base = proc.substr(0, proc.find('@'));
  for (int n = 0; n <= 256; n += 4)
    for (const std::string& name : {base + "@" + std::to_string(n), "_" + base + "@" + std::to_string(n)})
      if (GetProcAddress(h, name.c_str()) && name != proc) {
        found.push_back(name);
        if (bytes < 0) bytes = n;
      }
  FreeLibrary(h);
  std::string out;
  for (const std::string& f : found) out += (out.empty() ? "'" : ", '") + f + "'";
  return out;
}

}  // namespace

std::string callText(const std::string& function, const std::vector<Value>& args) {
  std::string out = function + "(";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + quotedValue(args[i]);
  return out + ")";
}

ExtenderFailure failureOf(const std::string& function, const std::vector<Value>& args, const ExtenderFailure& inner) {
  return ExtenderFailure{callText(function, args), inner.text, inner.hint};
}

std::string failureHint(Interpreter& in, const std::string& fn, const std::vector<Value>& args,
                        const std::string& errorText) {
  int code = std::atoi(errorText.c_str());
  bool dllCall = fn == "kxdllcall" || fn == "kxdllcallc" || fn == "kxcbautodllcall";
  switch (code) {
    case 701: case 702: case 703: case 707: case 714: case 719: {
      if (dllCall) return "";
      for (size_t i = 0; i < args.size() && i < 2; ++i)
        if (isText(args, i))
          if (std::string part = failingPart(in, args[i].s, code == 701); !part.empty()) return part;
      return "";
    }
    case 711: {
      size_t at = fn == "kxstrdef" || fn == "kxstructdef" || fn == "kxuniondef" ? 0 : 1;
      if (!isText(args, at)) return "";
      return "\n  the name '" + args[at].s + "' is taken by a type or variable defined before" +
             (in.inFunction() ? "; Local(type, name) gives a function's call a name of its own" : "");
    }
    case 757:
      return dllCall && isText(args, 0) ? dllHint(args[0].s) : "";
    case 758: {
      if (!dllCall || !isText(args, 0) || !isText(args, 2)) return "";
      int bytes;
      std::string names = exportedNames(args[0].s, args[2].s, bytes);
      std::string out = "\n  '" + args[0].s + "' exports no procedure '" + args[2].s + "'";
      return names.empty() ? out : out + "; it exports " + names + ": give the name as exported";
    }
    case 759: {
      if (!dllCall || !isText(args, 3)) return "";
      std::string out;
      int32_t size = -1;
      try {
        size = in.callExtenderFunction("kxsizeof", {Value::text(args[3].s)}).i;
      } catch (const ExtenderFailure&) {
      }
      // The bytes a stdcall procedure takes: its own Name@N, or an export of that form.
      int bytes = -1;
      size_t at = isText(args, 2) ? args[2].s.rfind('@') : std::string::npos;
      if (at != std::string::npos && at + 1 < args[2].s.size() &&
          args[2].s.find_first_not_of("0123456789", at + 1) == std::string::npos)
        bytes = std::atoi(args[2].s.c_str() + at + 1);
      else if (isText(args, 0) && isText(args, 2))
        exportedNames(args[0].s, args[2].s, bytes);
      if (size >= 0) out = "\n  the parameters '" + args[3].s + "' take " + std::to_string(size) + " bytes";
      if (size >= 0 && bytes >= 0 && bytes != size)
        out += ", the procedure's decorated name says " + std::to_string(bytes) + " (" +
               std::to_string(bytes > size ? bytes - size : size - bytes) + " bytes " +
               (bytes > size ? "missing" : "too many") + ")";
      if (fn != "kxdllcall") out += "\n  a stdcall procedure (WINAPI, Name@N) is called with kxDllCall";
      else if (bytes < 0) out += "\n  a cdecl procedure (most C libraries, varargs) is called with kxDllCallC";
      return out;
    }
    default:
      return "";
  }
}

// kxSet of a number into a char stores the number's first character, so
// kxSet("buf[n]", 0) writes '0', not a terminator: said once per call.
void Interpreter::warnCharFromNumber(const Expr& call, const std::vector<Value>& args) {
  if (!isText(args, 0)) return;
  const std::string& ref = args[0].s;
  try {
    if (callExtenderFunction("kxsizeof", {args[0]}).i != 1) return;
    callExtenderFunction("kxstrlen", {args[0]});  // refuses anything but chars
  } catch (const ExtenderFailure&) {
    return;
  } catch (const ScriptError&) {
    return;
  }
  std::string number = textOf(args[1]);
  std::string text = file() + ":" + std::to_string(line()) + ": warning: " + callText(call.name, args) +
                     " stores the character '" + number.substr(0, 1) + "' in the char '" + ref +
                     "'; the byte " + number + " is kxHexSet(\"" + ref + "\", Hex(" + number +
                     ", 2)), a terminator kxSet(\"" + ref + "\", \"\")\n";
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);  // a fault that ends kxrun later must not lose it
}
