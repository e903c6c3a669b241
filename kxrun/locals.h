// Extender variables that one call of a script function owns (the host
// function Local): each gets a name of its own, so a function defines them
// on every call and in recursion without clashes, and when the call ends
// they go back to a pool from which a later Local of the same type and
// name takes them, zeroed. The extender's names stay global; nothing is forgotten in
// it, so a function's locals cost the most that are alive at once.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>
#include "value.h"

class Interpreter;

class LocalPool {
 public:
  // Gives the running call a zeroed variable of that type text (set to
  // init, when given) and returns its extender name: base, '_', a number.
  std::string take(Interpreter& in, const std::string& type, const std::string& base, const Value* init);

  // The variables taken so far; a call gives back those above its mark.
  size_t mark() const { return live_.size(); }
  void release(size_t mark);

  // After a kxStatePop or kxHeapDestroy: no variable taken so far is given
  // out again, since the extender may have forgotten it and the script
  // defined another of the same name since.
  void forget() {
    free_.clear();
    ++generation_;
  }

 private:
  struct Var {
    std::string key;   // poolKey of the type text and the name asked for
    std::string name;  // extender name
    int32_t size;      // bytes, as kxSizeOf gave them
    unsigned generation;  // the pool's, when it was taken
  };
  static std::string poolKey(const std::string& type, const std::string& base) { return type + '\n' + base; }
  bool reuse(Interpreter& in, const std::string& key, Var& out);

  std::vector<Var> live_;                                    // owned by running calls, innermost last
  std::unordered_map<std::string, std::vector<Var>> free_;  // given back, by poolKey
  unsigned serial_ = 0;                                      // numbers the names
  unsigned generation_ = 0;                                  // counts forget()
};

// Gives back the variables a call took, however the call ends.
struct LocalScope {
  LocalPool& pool;
  size_t mark;
  explicit LocalScope(LocalPool& p) : pool(p), mark(p.mark()) {}
  ~LocalScope() { pool.release(mark); }
};
