// Use (see use.h): finding a name in the library index, the closure of
// what it needs, the kx lines of the types not defined yet run as one
// program, procedures registered for calls by name and constants set as
// read-only globals.
#include "use.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "interp.h"
#include "script.h"

namespace {

std::string g_indexPath;  // set by -L; empty for the default

constexpr size_t kMaxName = 31;  // the extender's longest name
constexpr int kMaxAlias = 8;     // aliases followed from one name

std::string str(std::string_view v) { return std::string(v); }

// The type name a type text is made of: without a trailing * or [n].
std::string_view baseType(std::string_view text) {
  size_t cut = text.find_first_of("*[");
  return cut == std::string_view::npos ? text : text.substr(0, cut);
}

std::string folderOfKxrun() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n < MAX_PATH ? n : 0);
  size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

bool readInt64(std::string_view text, long long& out) {
  std::string s(text);
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, 10);
  return !s.empty() && end && *end == 0;
}

// The extender's name of a field or method over 31 characters, by the
// generator's rule: the first 24 characters, '_' and six hexadecimal
// digits of the CRC-32 of the whole name.
std::string shortened(const std::string& name) {
  if (name.size() <= kMaxName) return name;
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : name) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(~crc & 0xFFFFFFu));
  return name.substr(0, 24) + "_" + hex;
}

// The argument of a kx function that is a type text, a type name or a
// reference (counted from 0; -1: the last one), where names are written.
struct NamedArgument {
  const char* function;
  int index;
};
constexpr NamedArgument kNamedArguments[] = {
    {"kxdef", 0},    {"kxfielddef", 0}, {"kxtypedef", 0},   {"kxsizeof", 0},    {"kxisdefined", 0},
    {"kxcast", 0},   {"kxcast", -1},    {"kxget", 0},       {"kxset", 0},       {"kxptr", 0},
    {"kxhexget", 0}, {"kxhexset", 0},   {"kxstrget", 0},    {"kxstrset", 0},    {"kxstrlen", 0},
    {"kxitemize", 0}, {"kxstritemize", 0}, {"kxcbitemdef", 2},
};

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

UseState::~UseState() = default;

void UseState::setIndexPath(const std::string& path) { g_indexPath = path; }

LibraryIndex& UseState::index() {
  if (index_) return *index_;
  if (indexFailed_) throw ScriptError{indexError_};
  std::string path = g_indexPath;
  if (path.empty()) {
    const char* env = std::getenv("KX_LIBRARY");
    path = env && *env ? env : folderOfKxrun() + "defs\\kexal.kxl";
  }
  auto index = std::make_unique<LibraryIndex>();
  std::string error;
  if (!index->open(path, error)) {
    indexFailed_ = true;
    indexError_ = "Use: " + error;
    throw ScriptError{indexError_};
  }
  index_ = std::move(index);
  return *index_;
}

Value UseState::kx(const char* lowerName, std::vector<HostValue>& args, const std::string& culprit) {
  Extender* ext = nullptr;
  const ExtFunction* fn = in_.extenderFunction(lowerName, ext);
  if (!fn) throw ScriptError{culprit + " needs the extender's " + lowerName + ", and no extender loaded has it"};
  CallOutcome out = ext->call(*fn, args);
  if (out.status != 0) throw ExtenderFailure{culprit, out.result.s};
  return out.result;
}

void UseState::ensureHeap() {
  std::vector<HostValue> a{intArg(3)};
  if (kx("kxinfo", a, "Use").i != 0) return;
  // Room for the closures of many procedures; kxHeapCreate before Use
  // chooses another size.
  std::vector<HostValue> sizes{intArg(1 << 20), intArg(32767)};
  kx("kxheapcreate", sizes, "Use");
}

std::string UseState::kxName(std::string_view cname) {
  if (cname.size() <= kMaxName) return str(cname);
  auto it = kxNames_.find(str(cname));
  if (it != kxNames_.end()) return it->second;
  IndexRecord n;
  std::string name = index().find('N', cname, n) ? str(n.field(1)) : str(cname);
  kxNames_[str(cname)] = name;
  return name;
}

void UseState::use(const std::vector<Value>& names) {
  std::vector<std::string> lines;
  defined_.clear();
  declared_.clear();
  pointedTo_.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    if (!(names[i].flags & VALUE_TEXT) || names[i].s.empty())
      throw ScriptError{"argument " + std::to_string(i + 1) + " of Use must be a name, not " + describe(names[i])};
  }
  ensureHeap();
  for (const Value& v : names) useName(v.s, lines);
  defineTypes("Use", lines);
  in_.namesAdded();
}

void UseState::useName(const std::string& name, std::vector<std::string>& lines) {
  LibraryIndex& ix = index();
  std::string target = name;
  for (int step = 0; step <= kMaxAlias; ++step) {
    std::vector<IndexRecord> found = ix.find(target);
    std::string_view shortName;
    for (const IndexRecord& r : found)
      if (r.kind == 'N') shortName = r.field(1);  // a long C name: its records are under the extender's name
    if (!shortName.empty()) {
      std::vector<IndexRecord> more = ix.find(shortName);
      found.insert(found.end(), more.begin(), more.end());
    }
    const IndexRecord* alias = nullptr;
    bool any = false;
    for (const IndexRecord& r : found) {
      switch (r.kind) {
        case 'T': {
          std::vector<std::string> pending;
          addType(r.name(), lines, pending);
          any = true;
          break;
        }
        case 'P': addProcedure(name, r, lines); any = true; break;
        case 'C': addConstant(name, r); any = true; break;
        case 'A': alias = &r; break;
        default: break;
      }
    }
    if (any) return;
    if (!alias) break;
    target = str(alias->field(1));
  }
  if (addMethod(name, lines)) return;
  std::vector<HostValue> a{textArg(name)};
  if (name.size() <= kMaxName && kx("kxisdefined", a, "Use").i != 0) return;  // a built-in type, say
  std::string message = "Use: the library has no type, procedure or constant '" + name + "'";
  std::vector<std::string> nearby = ix.nearest(name, 5);
  for (size_t i = 0; i < nearby.size(); ++i) message += (i ? ", " : " (nearest: ") + nearby[i];
  if (!nearby.empty()) message += ")";
  throw ScriptError{message};
}

// Adds the kx lines of a type and of everything it needs first, for the
// types not defined yet; pending holds the types being added (a type
// reached again through itself is left to its first visit). The structures
// its pointers lead to are declared empty before it and defined in full
// only once no type is in progress: one of them may hold by value a type
// still pending (TYPEDESC points to ARRAYDESC, which holds a TYPEDESC).
void UseState::addType(std::string_view name, std::vector<std::string>& lines, std::vector<std::string>& pending) {
  // By the extender's name: a long C name and its short name are one type.
  std::string n = kxName(name);
  for (const std::string& p : pending)
    if (p == n) return;
  for (const std::string& d : defined_)
    if (d == n) return;
  IndexRecord r;
  if (!index().find('T', n, r)) return;  // a built-in type
  std::vector<HostValue> a{textArg(n)};
  if (kx("kxisdefined", a, "Use").i != 0) {
    defined_.push_back(n);
    return;
  }
  pending.push_back(n);
  // A structure a pointer leads to (a "*NAME" dependency) need only exist:
  // declared empty before this type when it is new, defined in full after.
  for (std::string_view dep : splitBlanks(r.field(1))) {
    if (dep[0] != '*') {
      addType(dep, lines, pending);
      continue;
    }
    dep.remove_prefix(1);
    std::string d = str(dep);
    bool known = std::find(defined_.begin(), defined_.end(), d) != defined_.end() ||
                 std::find(declared_.begin(), declared_.end(), d) != declared_.end();
    std::vector<HostValue> q{textArg(d)};
    if (known || kx("kxisdefined", q, "Use").i != 0) continue;
    declared_.push_back(d);
    lines.push_back("kxStructDef(\"" + d + "\")");
    lines.push_back("kxStructEnd()");
    pointedTo_.push_back(d);
  }
  pending.pop_back();
  defined_.push_back(n);
  std::string_view kxLines = r.field(2);
  size_t start = 0;
  while (start <= kxLines.size()) {
    size_t stop = kxLines.find('\x1f', start);
    if (stop == std::string_view::npos) stop = kxLines.size();
    if (stop > start) lines.emplace_back(kxLines.substr(start, stop - start));
    start = stop + 1;
  }
  if (!pending.empty()) return;
  while (!pointedTo_.empty()) {
    std::string d = std::move(pointedTo_.front());
    pointedTo_.erase(pointedTo_.begin());
    addType(d, lines, pending);
  }
}

// Runs the kx lines of the types gathered, as one program of the script.
void UseState::defineTypes(const std::string& what, std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::vector<Diagnostic> diagnostics;
  std::vector<Stmt> parsed = parseLines(lines, 1, diagnostics);
  const Program* program = in_.compile(index().path(), parsed, diagnostics, "");
  lines.clear();
  if (!program) throw ScriptError{what + ": the library index holds a definition that does not parse"};
  Interpreter::Location at = in_.location();
  try {
    in_.run(*program);
  } catch (const ExtenderFailure& f) {
    in_.restore(at);
    throw ExtenderFailure{what + " (" + f.function + " of the library)", f.text};
  }
}

void UseState::addProcedure(const std::string& as, const IndexRecord& r, std::vector<std::string>& lines) {
  std::string cname = str(r.name());
  // A host function answers a call by its name first, so the procedure
  // could not be reached that way: say so rather than shadow it.
  for (const std::string& name : {cname, as})
    if (findBuiltin(lowered(name)))
      throw ScriptError{"Use: " + name + " is also a host function of kxrun, which a call by that name reaches: call "
                        "the procedure with " + (r.field(2) == "cdecl" ? "kxDllCallC" : "kxDllCall") +
                        (r.field(4) == "-" ? "" : " and its parameter structure " + str(r.field(4)))};
  auto& slot = procs_[cname];
  if (!slot) {
    auto p = std::make_unique<NativeProc>();
    p->name = cname;
    p->dll = str(r.field(1));
    p->callerCleans = r.field(2) == "cdecl";
    std::string_view ret = r.field(3);
    p->ret = ret.empty() ? 'v' : ret[0];
    if (ret.size() > 2 && ret.substr(2) != "void") p->retType = str(ret.substr(2));
    if (r.field(4) != "-") {
      p->argsName = str(r.field(4));
      p->argsType = kxName(p->argsName);
    }
    for (std::string_view item : splitBlanks(r.field(5))) {
      size_t eq = item.find('=');
      NativeParam param;
      param.field = str(item.substr(0, eq));
      std::string_view cls = eq == std::string_view::npos ? std::string_view("i") : item.substr(eq + 1);
      param.cls = cls.empty() ? 'i' : cls[0];
      if (cls.size() > 2) param.type = kxName(cls.substr(2));
      p->params.push_back(std::move(param));
    }
    slot = std::move(p);
  }
  NativeProc& p = *slot;
  std::vector<std::string> pending;
  if (!p.argsType.empty()) addType(r.field(4), lines, pending);
  if (!p.retType.empty()) addType(baseType(r.field(3).substr(2)), lines, pending);
  for (const NativeParam& param : p.params)
    if (!param.type.empty()) addType(param.type, lines, pending);
  byLowerName_[lowered(cname)] = &p;
  byLowerName_[lowered(as)] = &p;
}

void UseState::addConstant(const std::string& as, const IndexRecord& r) {
  std::string_view cls = r.field(1), text = r.field(2);
  long long n = 0;
  Value v;
  if (cls == "d" || cls == "f") {
    v = Value::floating(std::strtod(str(text).c_str(), nullptr));
  } else if (!readInt64(text, n) && !(cls == "Q" && !text.empty())) {
    throw ScriptError{"Use: the library's constant " + str(r.name()) + " has no value it can read"};
  } else if (cls == "q" || cls == "Q") {
    unsigned long long u = cls == "Q" ? std::strtoull(str(text).c_str(), nullptr, 10) : static_cast<unsigned long long>(n);
    v = Value::wide(u, cls == "Q");
  } else if (cls == "i") {
    v = Value::integer(static_cast<int32_t>(n));
  } else {
    v = unsignedInteger(static_cast<uint32_t>(n));
  }
  for (const std::string& name : {as, str(r.name())}) {
    Global* g = in_.symbols().global(name);
    g->value = v;
    g->constant = true;
  }
}

// A COM method named Interface_Method: its parameter structure
// Interface_Method_args (This first) and the interface's method table
// InterfaceVtbl with a field Method. Its parameters take integers and
// addresses, numbers for floating-point ones and references for structures
// by value (found from the fields at the first call); the result is the
// HRESULT (or count) as a signed integer.
bool UseState::addMethod(const std::string& name, std::vector<std::string>& lines) {
  size_t cut = name.find('_');
  if (cut == std::string::npos || cut == 0 || cut + 1 >= name.size()) return false;
  LibraryIndex& ix = index();
  IndexRecord args, table;
  std::string iface = name.substr(0, cut), method = shortened(name.substr(cut + 1));  // its field in the table
  if (!ix.find('T', kxName(name + "_args"), args) || !ix.find('T', kxName(iface + "Vtbl"), table)) return false;
  if (table.field(2).find("\"" + method + "\")") == std::string_view::npos) return false;
  auto& slot = procs_[name];
  if (!slot) {
    auto p = std::make_unique<NativeProc>();
    p->name = name;
    p->method = method;
    p->iface = kxName(iface);
    p->ret = 'i';
    p->retType = "LONG";
    p->argsName = name + "_args";
    p->argsType = kxName(p->argsName);
    // The fields of the parameter structure, from its kxFieldDef lines.
    std::string_view text = args.field(2);
    for (size_t at = text.find("kxFieldDef(\""); at != std::string_view::npos;
         at = text.find("kxFieldDef(\"", at + 1)) {
      size_t type = at + 12, sep = text.find("\", \"", type);
      if (sep == std::string_view::npos) break;
      size_t end = text.find('"', sep + 4);
      NativeParam param;
      param.field = str(text.substr(sep + 4, end - sep - 4));
      param.cls = '?';
      param.type = str(text.substr(type, sep - type));
      p->params.push_back(std::move(param));
    }
    slot = std::move(p);
  }
  std::vector<std::string> pending;
  addType(args.name(), lines, pending);
  addType(table.name(), lines, pending);
  addType(kxName(iface), lines, pending);
  byLowerName_[lowered(name)] = slot.get();
  return true;
}

bool UseState::isConstant(const std::string& name, bool open) {
  if (!index_ && (!open || indexFailed_)) return false;
  try {
    LibraryIndex& ix = index();
    std::string target = name;
    for (int step = 0; step <= kMaxAlias; ++step) {
      IndexRecord r;
      if (ix.find('C', target, r)) return true;
      if (!ix.find('A', target, r)) return false;
      target = str(r.field(1));
    }
  } catch (const ScriptError&) {
  }
  return false;
}

void UseState::rewriteTypeTexts(const ExtFunction& fn, std::vector<Value>& args) {
  if (!index_) return;
  bool anyLong = false;  // the common call has no text that could hold a long name
  for (const Value& v : args) anyLong = anyLong || v.s.size() > kMaxName;
  if (!anyLong) return;
  for (const NamedArgument& named : kNamedArguments) {
    if (fn.name != named.function) continue;
    size_t at = named.index < 0 ? args.size() - 1 : static_cast<size_t>(named.index);
    if (at >= args.size() || !(args[at].flags & VALUE_TEXT) || (args[at].flags & VALUE_INT)) continue;
    // Each name over 31 characters: a type's by its N record, a field's
    // (or one without a record) by the generator's rule.
    std::string& text = args[at].s;
    for (size_t i = 0; i < text.size();) {
      size_t end = i;
      while (end < text.size() && isNameChar(text[end])) ++end;
      if (end == i) {
        ++i;
        continue;
      }
      if (end - i > kMaxName) {
        std::string name = text.substr(i, end - i), kxn = kxName(name);
        if (kxn == name) kxn = shortened(name);
        text.replace(i, end - i, kxn);
        end = i + kxn.size();
      }
      i = end;
    }
  }
}
