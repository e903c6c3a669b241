// The pool of function-owned extender variables and the host function Local.
#include "locals.h"
#include "builtins.h"
#include "failure_hints.h"
#include "interp.h"

// A variable given back earlier, if one of the type is still defined: the
// script may have popped a state or destroyed the heap since.
bool LocalPool::reuse(Interpreter& in, const std::string& key, Var& out) {
  auto it = free_.find(key);
  if (it == free_.end()) return false;
  while (!it->second.empty()) {
    Var v = std::move(it->second.back());
    it->second.pop_back();
    Value address;
    try {
      address = in.callExtenderFunction("kxptr", {Value::text(v.name)});
    } catch (const ExtenderFailure&) {
      continue;  // forgotten since: its bytes are no longer ours
    }
    in.callExtenderFunction("kxmemfill", {address, Value::integer(v.size), Value::integer(0)});
    out = std::move(v);
    return true;
  }
  return false;
}

std::string LocalPool::take(Interpreter& in, const std::string& type, const std::string& base, const Value* init) {
  Var v;
  std::string key = poolKey(type, base);  // so a name shows whose variable it is
  if (reuse(in, key, v)) {
    try {
      if (init) in.callExtenderFunction("kxset", {Value::text(v.name), *init});
    } catch (...) {
      free_[key].push_back(std::move(v));  // still the pool's, for the next call
      throw;
    }
  } else {
    for (;;) {
      v.name = base + "_" + std::to_string(++serial_);
      std::vector<Value> args{Value::text(type), Value::text(v.name)};
      if (init) args.push_back(*init);
      try {
        in.callExtenderFunction("kxdef", args);
        break;
      } catch (const ExtenderFailure& f) {
        if (f.text.compare(0, 3, "711") != 0) throw;
      }  // the script took that name itself: the next number
    }
    v.key = key;
    v.size = in.callExtenderFunction("kxsizeof", {Value::text(v.name)}).i;
  }
  v.generation = generation_;
  live_.push_back(v);
  return v.name;
}

void LocalPool::release(size_t mark) {
  while (live_.size() > mark) {
    if (live_.back().generation == generation_) free_[live_.back().key].push_back(std::move(live_.back()));
    live_.pop_back();
  }
}

namespace {

// Local(type, name [, value]): a variable the running function call owns.
Value hostLocal(Interpreter& in, const Expr&, std::vector<Value>& args) {
  if (!in.inFunction())
    throw ScriptError{"Local defines a variable that a script function owns; at the top level use kxDef"};
  for (int i = 0; i < 2; ++i)
    if (!(args[static_cast<size_t>(i)].flags & VALUE_TEXT))
      throw ScriptError{"argument " + std::to_string(i + 1) + " of Local must be a text, not " +
                        describe(args[static_cast<size_t>(i)])};
  try {
    return Value::text(in.locals().take(in, args[0].s, args[1].s, args.size() > 2 ? &args[2] : nullptr));
  } catch (const ExtenderFailure& f) {
    throw failureOf("Local", args, f);
  }
}

const Builtin kLocalBuiltins[] = {
    {"local", 2, 3, false, hostLocal},
};

}  // namespace

const Builtin* localBuiltins(size_t& count) {
  count = sizeof kLocalBuiltins / sizeof kLocalBuiltins[0];
  return kLocalBuiltins;
}
