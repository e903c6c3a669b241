// Calls by C name (see use.h): the arguments by position into one kept
// variable of the parameter structure, written with one initialization
// list, then kxDllCall or kxDllCallC on the DLL loaded once from the
// system folder, and the result read as its type says.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "interp.h"
#include "use.h"
#include "wide.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace {

// The system's text for an error code, with the code.
std::string systemText(DWORD code) {
  char buf[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return (text.empty() ? std::string("system error") : text) + " (" + std::to_string(code) + ")";
}

// An integer given for an integer or address: an integer, a 64-bit one
// whose value fits in 32 bits (from -2^31 to 2^32 - 1), or a text that
// reads as one.
bool integerOf(const Value& v, int32_t& n) {
  if (v.flags & VALUE_INT) {
    n = v.i;
    return true;
  }
  if (v.isWide()) return fitsArgument(v, n);
  return (v.flags & VALUE_TEXT) && readIntegerText(v.s, n);
}

// What an integer argument must be, not v: of 32 bits, when v has 64.
std::string integerWanted(const std::string& what, const Value& v) {
  return " must be " + what + (v.isWide() ? " of 32 bits" : "") + ", not " + describe(v);
}

std::string argName(size_t i, const NativeProc& p) { return "argument " + std::to_string(i + 1) + " of " + p.name; }

// The 64 bits of an integer argument, sign-extended from 32 unless it is unsigned.
bool wideIntegerOf(const Value& v, long long& n) {
  if (v.isWide()) {
    n = v.w;
    return true;
  }
  if (v.flags & VALUE_FLOAT && !(v.flags & VALUE_INT)) {
    if (v.f != std::floor(v.f) || std::fabs(v.f) >= 9.2e18) return false;
    n = static_cast<long long>(v.f);
    return true;
  }
  int32_t i;
  if (!integerOf(v, i)) return false;
  n = isUnsigned(v) ? static_cast<long long>(static_cast<uint32_t>(i)) : i;
  return true;
}

// A 64-bit result as the language's 64-bit integer.
Value wideValue(uint32_t lo, uint32_t hi, bool isSigned) {
  return Value::wide((static_cast<uint64_t>(hi) << 32) | lo, !isSigned);
}

}  // namespace

TextCopy::~TextCopy() {
  if (base_) VirtualFree(base_, 0, MEM_RELEASE);
}

uintptr_t TextCopy::place(const std::string& bytes) {
  if (bytes.size() > room_) {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    base_ = nullptr;
    room_ = 0;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    size_t page = si.dwPageSize;
    size_t room = (bytes.size() + page - 1) / page * page;
    auto* pages = static_cast<char*>(VirtualAlloc(nullptr, room + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (!pages) return 0;
    if (!VirtualProtect(pages + room, page, PAGE_NOACCESS, &old)) {
      VirtualFree(pages, 0, MEM_RELEASE);
      return 0;
    }
    base_ = pages;
    room_ = room;
  }
  char* at = base_ + room_ - bytes.size();
  std::memcpy(at, bytes.data(), bytes.size());
  return reinterpret_cast<uintptr_t>(at);
}

NativeProc* UseState::procedure(const std::string& lowerName) {
  auto it = byLowerName_.find(lowerName);
  return it == byLowerName_.end() ? nullptr : it->second;
}

HMODULE UseState::loadDll(const NativeProc& p) {
  auto it = dlls_.find(p.dll);
  if (it != dlls_.end()) return it->second;
  if (p.dll.empty() || p.dll.find_first_of("\\/:") != std::string::npos)
    throw ScriptError{p.name + ": the library names no plain DLL file for it ('" + p.dll + "')"};
  // From the system folder only: a DLL of the same name beside the script
  // or in the current folder is never loaded in its place. The plain name,
  // so that the system resolves the API set names of the import libraries
  // (api-ms-win-core-...), which are no files of the system folder.
  char folder[MAX_PATH];
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  std::string system(folder, n < MAX_PATH ? n : 0);
  HMODULE h = LoadLibraryExA(p.dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  DWORD error = h ? 0 : GetLastError();
  if (!h && error == ERROR_INVALID_PARAMETER) {  // a system without the search flags
    std::string path = system + "\\" + p.dll;
    h = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    error = h ? 0 : GetLastError();
  }
  if (!h) throw ScriptError{p.name + ": cannot load " + p.dll + " from " + system + ": " + systemText(error)};
  dlls_[p.dll] = h;  // kept until the script ends
  return h;
}

// The UTF-16 units of a text, converted by the system in the code page of
// kxControl(2), with a 2-byte terminator (the string's own and one more).
std::string UseState::wideCopy(const std::string& text) {
  std::vector<HostValue> a{intArg(2)};
  auto codePage = static_cast<UINT>(kx("kxcontrol", a, "a wide text").i);
  std::string units;
  int n = text.empty() ? 0 : MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  units.resize(2 * static_cast<size_t>(n) + 1);
  if (n > 0)
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<LPWSTR>(&units[0]), n);
  return units;
}

void UseState::prepare(NativeProc& p) {
  ensureHeap();
  // A method is called by its address: any loaded module serves as the module.
  HMODULE h = p.method.empty() ? loadDll(p) : GetModuleHandleA("kernel32.dll");
  if (p.method.empty() && !GetProcAddress(h, p.name.c_str()))
    throw ScriptError{p.name + ": " + p.dll + " has no procedure " + p.name + ": " + systemText(GetLastError())};
  char module[16];
  std::snprintf(module, sizeof module, "?%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
  p.module = module;
  std::string argsType = p.argsType;
  if (argsType.empty()) {
    // A call without arguments still names a structure of one field,
    // which kxDllCallC leaves alone.
    argsType = "kxrun_none";
    std::vector<HostValue> a{textArg(argsType)};
    if (kx("kxisdefined", a, p.name).i == 0) {
      std::vector<std::string> lines{"kxStructDef(\"kxrun_none\")", "kxFieldDef(\"DWORD\", \"unused\")",
                                     "kxStructEnd()"};
      defineTypes(p.name, lines);
    }
  }
  p.argsVar = "kxrun_" + std::to_string(++variables_);
  std::vector<HostValue> def{textArg(argsType), textArg(p.argsVar)};
  kx("kxdef", def, p.name);
  // A char parameter takes its byte as a character in the list: a field
  // that reads as a text is one.
  for (NativeParam& param : p.params) {
    if (param.cls != 'i' && param.cls != 'u') continue;
    std::string field = p.argsVar + "." + param.field;
    std::vector<HostValue> g{textArg(field)};
    if (kx("kxget", g, p.name).flags == VALUE_TEXT) param.cls = 'C';
  }
  if (!p.method.empty()) {
    p.objectVar = "kxrun_" + std::to_string(++variables_);
    std::string pointer = p.iface + "*";
    std::vector<HostValue> o{textArg(pointer), textArg(p.objectVar)};
    kx("kxdef", o, p.name);
    // A field that reads as a floating-point number is one; one that reads
    // as a text is a char (of 1 byte) or a structure by value (its
    // reference literal); the rest are integers and addresses.
    for (NativeParam& param : p.params) {
      std::string field = p.argsVar + "." + param.field;
      std::vector<HostValue> g{textArg(field)};
      Value v = kx("kxget", g, p.name);
      param.cls = (v.flags & VALUE_FLOAT) ? 'd' : 'p';
      if (v.flags == VALUE_TEXT) param.cls = kx("kxsizeof", g, p.name).i == 1 ? 'C' : 'v';
    }
  }
  p.retVar.clear();
  if (!p.retType.empty()) {
    p.retVar = "kxrun_" + std::to_string(++variables_);
    std::vector<HostValue> r{textArg(p.retType), textArg(p.retVar)};
    kx("kxdef", r, p.name);
  }
  p.prepared = true;
}

// The item of the initialization list for argument i; "" for a value
// stored after the list (a structure, a 64-bit integer), whose index goes
// to after.
std::string UseState::argument(NativeProc& p, size_t i, const Value& v, std::vector<size_t>& after) {
  const NativeParam& param = p.params[i];
  int32_t n = 0;
  switch (param.cls) {
    case 's':
    case 'w':
      if (v.flags == VALUE_TEXT) {
        // A copy that lives for the call; for a wide-character pointer in
        // UTF-16, converted as the extender converts its wide texts.
        if (p.texts.size() <= i) p.texts.resize(i + 1);
        std::string bytes = param.cls == 'w' ? wideCopy(v.s) : v.s;
        bytes += '\0';
        uintptr_t at = p.texts[i].place(bytes);
        if (!at) throw ScriptError{argName(i, p) + ": no memory for a copy of the text"};
        return std::to_string(at);
      }
      if (!integerOf(v, n))
        throw ScriptError{argName(i, p) + " must be a text or an address, not " + describe(v)};
      return std::to_string(static_cast<uint32_t>(n));
    case 'f':
    case 'd': {
      if ((v.flags & VALUE_FLOAT) || v.isWide()) {
        // A 64-bit integer as its value, as near as a double holds it.
        double d = !v.isWide() ? v.f
                   : (v.flags & VALUE_WIDE_UNSIGNED) ? static_cast<double>(static_cast<uint64_t>(v.w))
                                                     : static_cast<double>(v.w);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return buf;
      }
      if (!integerOf(v, n)) throw ScriptError{argName(i, p) + " must be a number, not " + describe(v)};
      return isUnsigned(v) ? std::to_string(static_cast<uint32_t>(n)) : std::to_string(n);
    }
    case 'v':
      if (!(v.flags & VALUE_TEXT) || (v.flags & VALUE_INT))
        throw ScriptError{argName(i, p) + " is a " + param.type +
                          " passed by value: give a reference to a variable of that type, not " + describe(v)};
      after.push_back(i);
      return "";
    case 'q':
    case 'Q': {
      long long wide;
      if (!wideIntegerOf(v, wide)) throw ScriptError{argName(i, p) + " must be an integer, not " + describe(v)};
      after.push_back(i);
      return "";
    }
    case 'c':
      if (!integerOf(v, n))
        throw ScriptError{argName(i, p) + " is a callback: a call by name passes only an address (0 for none); "
                          "to have a script answer it, call " + p.name + " with kxCBAutoDllCall and its "
                          "parameter structure " + p.argsName};
      return std::to_string(static_cast<uint32_t>(n));
    case 'C': {
      if (!integerOf(v, n)) throw ScriptError{argName(i, p) + integerWanted("an integer", v)};
      char c = static_cast<char>(n);
      std::string item = "\"";
      if (c) item += c;
      if (c == '"') item += c;
      return item + "\"";
    }
    default:
      if (!integerOf(v, n)) throw ScriptError{argName(i, p) + integerWanted("an integer", v)};
      return param.cls == 'i' && !isUnsigned(v) ? std::to_string(n) : std::to_string(static_cast<uint32_t>(n));
  }
}

Value UseState::call(NativeProc& p, const Expr& e) {
  size_t count = e.args.size();
  if (count != p.params.size())
    throw ScriptError{p.name + " takes " + argCountText(static_cast<int>(p.params.size()),
                                                        static_cast<int>(p.params.size())) +
                      ", not " + std::to_string(count)};
  if (p.ret == 'v' && !p.retType.empty())
    throw ScriptError{p.name + " returns a " + p.retType + " by value: call it with kxDllCall and its parameter "
                      "structure " + p.argsName};
  std::vector<Value> args(count);
  for (size_t i = 0; i < count; ++i) {
    args[i] = in_.eval(*e.args[i]);
    if (args[i].empty()) throw ScriptError{argName(i, p) + " has no value"};
  }
  for (int attempt = 0;; ++attempt) {
    if (!p.prepared) prepare(p);
    std::vector<size_t> after;
    p.list.assign(1, '{');
    for (size_t i = 0; i < count; ++i) {
      if (i) p.list += ',';
      p.list += argument(p, i, args[i], after);
    }
    p.list += '}';
    try {
      if (count) {
        hostArgs_.assign({textArg(p.argsVar), textArg(p.list)});
        kx("kxset", hostArgs_, p.name);
      }
      for (size_t i : after) {
        const NativeParam& param = p.params[i];
        std::string field = p.argsVar + "." + param.field;
        if (param.cls == 'v') {
          hostArgs_.assign({textArg(args[i].s)});
          std::string literal = kx("kxget", hostArgs_, p.name).s;
          hostArgs_.assign({textArg(field), textArg(literal)});
          kx("kxset", hostArgs_, p.name);
          continue;
        }
        long long wide = 0;
        wideIntegerOf(args[i], wide);
        std::string lo = field + ".lo", hi = field + ".hi";
        std::string loText = std::to_string(static_cast<uint32_t>(wide));
        std::string hiText = std::to_string(static_cast<uint32_t>(static_cast<unsigned long long>(wide) >> 32));
        hostArgs_.assign({textArg(lo), textArg(loText)});
        kx("kxset", hostArgs_, p.name);
        hostArgs_.assign({textArg(hi), textArg(hiText)});
        kx("kxset", hostArgs_, p.name);
      }
    } catch (const ExtenderFailure&) {
      // After the heap is made anew, kxrun's variables and the types are
      // gone: define them again, once.
      std::vector<HostValue> a{textArg(p.argsVar)};
      if (attempt > 0 || kx("kxisdefined", a, p.name).i != 0) throw;
      std::vector<Value> again{Value::text(p.name)};
      use(again);
      p.prepared = false;
      continue;
    }
    break;
  }
  const std::string* procedure = &p.name;
  if (!p.method.empty()) {
    // The method's address, read through the object's method table.
    int32_t object = 0;
    integerOf(args[0], object);
    std::string objectText = std::to_string(static_cast<uint32_t>(object));
    hostArgs_.assign({textArg(p.objectVar), textArg(objectText)});
    kx("kxset", hostArgs_, p.name);
    std::string slot = p.objectVar + "->lpVtbl->" + p.method;
    hostArgs_.assign({textArg(slot)});
    Value address = kx("kxget", hostArgs_, p.name);
    p.address = "*" + std::to_string(static_cast<uint32_t>(address.i));
    procedure = &p.address;
  }
  hostArgs_.assign({textArg(p.module), textArg(p.retVar), textArg(*procedure), textArg(p.argsVar)});
  ++calls_;
  {
    struct Running {  // names the procedure to the report of a fault inside it
      explicit Running(const char* name) { g_runningFunction = name; }
      ~Running() { g_runningFunction = nullptr; }
    } running(p.name.c_str());
    kx(p.callerCleans || p.params.empty() ? "kxdllcallc" : "kxdllcall", hostArgs_, p.name);
  }
  if (p.retVar.empty()) return Value();
  if (p.ret == 'q' || p.ret == 'Q') {
    std::string lo = p.retVar + ".lo", hi = p.retVar + ".hi";
    hostArgs_.assign({textArg(lo)});
    uint32_t low = static_cast<uint32_t>(kx("kxget", hostArgs_, p.name).i);
    hostArgs_.assign({textArg(hi)});
    uint32_t high = static_cast<uint32_t>(kx("kxget", hostArgs_, p.name).i);
    return wideValue(low, high, p.ret == 'q');
  }
  hostArgs_.assign({textArg(p.retVar)});
  Value r = kx("kxget", hostArgs_, p.name);
  if (p.ret == 'p' && (r.flags & VALUE_INT)) return unsignedInteger(static_cast<uint32_t>(r.i));
  return r;
}

Value UseState::lastError() {
  if (errorCall_ != calls_) {
    std::vector<HostValue> none;
    lastError_ = kx("kxdlllasterror", none, "LastError");
    errorCall_ = calls_;
  }
  return lastError_;
}

namespace {

// Use("NAME", ...): makes the types, procedures and constants usable.
Value hostUse(Interpreter& in, const Expr&, std::vector<Value>& args) {
  in.used().use(args);
  return Value();
}

// LastError(): the thread's last error after the latest call by name.
Value hostLastError(Interpreter& in, const Expr&, std::vector<Value>&) { return in.used().lastError(); }

const Builtin kUseBuiltins[] = {
    {"use", 1, INT_MAX, false, hostUse},
    {"lasterror", 0, 0, false, hostLastError},
};

}  // namespace

const Builtin* useBuiltins(size_t& count) {
  count = sizeof kUseBuiltins / sizeof kUseBuiltins[0];
  return kUseBuiltins;
}
