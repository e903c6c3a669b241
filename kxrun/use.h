// Use and calls by C name: the host function Use reads the library index
// (library.h) on demand and makes the types, procedures and constants it
// names usable; a procedure used so becomes a function of the script
// (native_call.cpp), a constant a read-only global.
#pragma once
#include <windows.h>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "base/abi.h"
#include "builtins.h"
#include "library.h"
#include "value.h"

class Interpreter;
class Extender;
struct Expr;
struct ExtFunction;
struct Global;

// One parameter of a procedure: its field in the parameter structure and
// its class ('i', 'u', 'p', 's', 'w', 'f', 'd', 'q', 'Q', 'v', 'c'); for
// 'v' the structure's type.
struct NativeParam {
  std::string field;
  char cls = 'i';
  std::string type;
};

// The place of a text passed to a procedure: the copy ends where memory
// that cannot be written begins, so a procedure that writes past the text
// (it was an output buffer) faults at once instead of overwriting kxrun's
// own memory, and kxrun reports the exception.
class TextCopy {
 public:
  TextCopy() = default;
  TextCopy(const TextCopy&) = delete;
  TextCopy& operator=(const TextCopy&) = delete;
  TextCopy(TextCopy&& other) noexcept : base_(other.base_), room_(other.room_) { other.base_ = nullptr; }
  ~TextCopy();
  // Copies bytes (the terminator included) and gives their address, or 0
  // when the system has no memory for them.
  uintptr_t place(const std::string& bytes);

 private:
  char* base_ = nullptr;  // the pages: room_ bytes that may be written, then one that may not
  size_t room_ = 0;
};

// A procedure of the library, made usable by Use.
struct NativeProc {
  std::string name;      // the C name: the exported name as well
  std::string dll;       // the DLL file name from the import libraries
  bool callerCleans = false;  // cdecl: the caller removes the arguments
  char ret = 'v';        // the result's class
  std::string retType;   // the result's type text ("" for void)
  std::string argsType;  // the parameter structure's extender name ("" for none)
  std::string argsName;  // and its C name, which messages give
  std::vector<NativeParam> params;
  std::string method;    // a COM method: its field in the interface's method table
  std::string iface;     // and the interface (the object is the first argument)

  // Made at the first call and again after the heap is made anew.
  std::string argsVar;   // the variable of the parameter structure
  std::string retVar;    // the variable of the result, "" for none
  std::string module;    // "?" and the DLL's handle
  std::string objectVar; // a method: a pointer to the interface, to find the method by
  std::string address;   // a method: "*" and its address, found at each call
  bool prepared = false;
  std::string list;                // the initialization list of a call (kept for its room)
  std::vector<TextCopy> texts;     // the copies of a call's texts, one place a parameter
};

// What one interpreter has used of the library.
class UseState {
 public:
  explicit UseState(Interpreter& in) : in_(in) {}
  UseState(const UseState&) = delete;
  UseState& operator=(const UseState&) = delete;
  ~UseState();

  // Where the index is read from: kxrun's -L, else the KX_LIBRARY
  // variable, else defs/kexal.kxl beside kxrun.exe.
  static void setIndexPath(const std::string& path);

  // Use("NAME", ...): every name and what it needs, defined once.
  void use(const std::vector<Value>& names);

  // The procedure a script calls by that lower-case name, or null.
  NativeProc* procedure(const std::string& lowerName);
  // Calls it with the call's arguments; throws ScriptError or ExtenderFailure.
  Value call(NativeProc& p, const Expr& e);
  // The thread's last error after the latest call by name.
  Value lastError();

  // Whether name is a constant of the library. Without open, an index
  // that is not open yet is not opened and the answer is false.
  bool isConstant(const std::string& name, bool open);

  // Rewrites the names over 31 characters in the type texts and references
  // of a kx function's arguments to the extender's names (a no-op without
  // an open index).
  void rewriteTypeTexts(const ExtFunction& fn, std::vector<Value>& args);

 private:
  LibraryIndex& index();
  void useName(const std::string& name, std::vector<std::string>& lines);
  void addType(std::string_view name, std::vector<std::string>& lines, std::vector<std::string>& pending);
  void defineTypes(const std::string& what, std::vector<std::string>& lines);
  void addProcedure(const std::string& as, const IndexRecord& r, std::vector<std::string>& lines);
  void addConstant(const std::string& as, const IndexRecord& r);
  bool addMethod(const std::string& name, std::vector<std::string>& lines);
  std::string kxName(std::string_view cname);
  void ensureHeap();
  void prepare(NativeProc& p);
  HMODULE loadDll(const NativeProc& p);
  std::string argument(NativeProc& p, size_t i, const Value& v, std::vector<size_t>& after);
  std::string wideCopy(const std::string& text);

  // Calls a kx function by lower-case name; failures name the culprit.
  Value kx(const char* lowerName, std::vector<HostValue>& args, const std::string& culprit);

  Interpreter& in_;
  std::unique_ptr<LibraryIndex> index_;
  bool indexFailed_ = false;
  std::string indexError_;
  std::map<std::string, std::unique_ptr<NativeProc>> procs_;   // by C name
  std::unordered_map<std::string, NativeProc*> byLowerName_;   // what scripts call
  std::map<std::string, HMODULE> dlls_;                        // kept for the run
  std::map<std::string, std::string> kxNames_;                 // long C names seen
  std::vector<std::string> defined_;                           // T records of the latest Use
  std::vector<std::string> declared_;                          // structures it declared empty first
  std::vector<std::string> pointedTo_;                         // those still to define, once no type is in progress
  int variables_ = 0;                                          // kxrun's own variables made
  unsigned calls_ = 0;                                         // calls by name so far
  unsigned errorCall_ = 0;                                     // the call lastError_ belongs to
  Value lastError_ = Value::integer(0);
  std::vector<HostValue> hostArgs_;                            // kept for their room
};

// The arguments of a kx function that kxrun calls itself; a text stays
// the caller's.
inline HostValue intArg(int32_t n) {
  HostValue h{};
  h.intValue = n;
  h.typeFlags = VALUE_INT;
  return h;
}
inline HostValue textArg(const std::string& s) {
  HostValue h{};
  h.stringValue = const_cast<char*>(s.c_str());
  h.typeFlags = VALUE_TEXT;
  return h;
}

// The host functions Use and LastError: a table of count rows.
const Builtin* useBuiltins(size_t& count);
