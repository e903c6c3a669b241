// Lists and maps (see collections.h): their literals, indexing, the stores
// into a[i]... places, copy on write, printing, equality and their host
// functions.
#include "collections.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>
#include <utility>
#include "builtins.h"
#include "interp.h"

namespace {

// The longest text that printing one list or map makes.
constexpr size_t kMaxShown = 64 * 1024 * 1024;

bool isList(const Value& v) { return (v.flags & VALUE_LIST) != 0; }
bool isMap(const Value& v) { return (v.flags & VALUE_MAP) != 0; }
int depthOf(const Value& v) { return (v.flags & VALUE_COLLECTION) ? v.c->depth : 0; }

// The text that names an entry of a map: a text itself, an integer its
// decimal text, a floating-point number with an integer value that integer's
// text (so 1, "1" and 1.0 are one key), any other number as it prints.
std::string keyText(const Value& key) {
  if (key.empty()) throw ScriptError{"a key of a map has no value"};
  if (key.flags & VALUE_COLLECTION) throw ScriptError{"a key of a map is a text or a number, not " + describe(key)};
  if ((key.flags & VALUE_FLOAT) && !(key.flags & VALUE_TEXT)) {
    double f = key.f;  // beyond 32 bits too: 5e9 is the key 5000000000
    if (f == std::trunc(f) && f >= -9223372036854775808.0 && f < 0)
      return std::to_string(static_cast<long long>(f));
    if (f == std::trunc(f) && f >= 0 && f < 18446744073709551616.0)
      return std::to_string(static_cast<unsigned long long>(f));
  }
  return textOf(key);
}

[[noreturn]] void tooDeep() {
  throw ScriptError{"lists and maps nest at most " + std::to_string(kMaxNesting) + " deep"};
}

// Adds an element's nesting to the collection that now holds it.
void holds(Collection& c, const Value& element) {
  int d = depthOf(element) + 1;
  if (d > kMaxNesting) tooDeep();
  c.depth = std::max(c.depth, d);
}

void roomFor(const Collection& c, size_t more) {
  if (c.items.size() + more > kMaxElements)
    throw ScriptError{"a list or a map holds at most " + std::to_string(kMaxElements) + " elements"};
}

// The position (0-based) of a list's element n (from 1).
size_t positionOf(const Collection& c, const Value& n) {
  int64_t i;
  int32_t t;
  if (n.isWide()) i = (n.flags & VALUE_WIDE_UNSIGNED) && n.w < 0 ? 0 : n.w;
  else if (isUnsigned(n)) i = static_cast<uint32_t>(n.i);
  else if (n.flags & VALUE_INT) i = n.i;
  else if ((n.flags & VALUE_TEXT) && readIntegerText(n.s, t)) i = t;
  else throw ScriptError{"a list is indexed by an integer, not " + describe(n)};
  if (i < 1 || static_cast<uint64_t>(i) > c.items.size())
    throw ScriptError{"index " + textOf(n) + " is outside the list of " + std::to_string(c.items.size()) +
                      (c.items.size() == 1 ? " element" : " elements")};
  return static_cast<size_t>(i - 1);
}

// The position of a map's key, or -1.
long long find(const Collection& c, const Value& key) {
  bool text = (key.flags & VALUE_TEXT) && !(key.flags & (VALUE_INT | VALUE_FLOAT));
  auto it = text ? c.index.find(key.s) : c.index.find(keyText(key));
  return it == c.index.end() ? -1LL : static_cast<long long>(it->second);
}

[[noreturn]] void noKey(const Value& key) { throw ScriptError{"the map has no key " + describe(key)}; }

// The element at a list's index or a map's key; throws when there is none.
const Value& elementOf(const Value& v, const Value& at) {
  const Collection& c = *v.c;
  if (isList(v)) return c.items[positionOf(c, at)];
  long long p = find(c, at);
  if (p < 0) noKey(at);
  return c.items[static_cast<size_t>(p)];
}

// The collection of a value about to be written: its own from now on.
Collection& writable(Value& v, const std::string& what) {
  if (!(v.flags & VALUE_COLLECTION)) throw ScriptError{what + " is " + describe(v) + ", not a list or a map"};
  if (v.c.use_count() > 1) v.c = std::make_shared<Collection>(*v.c);
  return *v.c;
}

// Sets a list's element or a map's entry (a new key comes last).
void put(Value& holder, Collection& c, const Value& at, Value v) {
  holds(c, v);
  if (isList(holder)) {
    c.items[positionOf(c, at)] = std::move(v);
    return;
  }
  long long p = find(c, at);
  if (p >= 0) {
    c.items[static_cast<size_t>(p)] = std::move(v);
    return;
  }
  roomFor(c, 1);
  std::string k = keyText(at);
  c.index.emplace(std::move(k), static_cast<uint32_t>(c.items.size()));
  c.keys.push_back(at);
  c.items.push_back(std::move(v));
}

void show(const Value& v, std::string& out);

// A place a[i][j]...: its variable and the values of its indices.
struct Place {
  const Expr* root = nullptr;
  std::vector<Value> keys;
};

// Evaluates the indices of a place, left to right, before anything is
// walked, so that nothing they do can move what the walk holds.
Place placeOf(Interpreter& in, const Expr& e) {
  Place p;
  std::vector<const Expr*> indices;
  const Expr* x = &e;
  for (; x->kind == Expr::Index; x = x->args[0].get()) indices.push_back(x->args[1].get());
  p.root = x;
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    p.keys.push_back(in.eval(**it));
    if (p.keys.back().empty()) throw ScriptError{"an index of '" + x->name + "' has no value"};
  }
  return p;
}

// The place's first count indices as written, in quotes: 'm["a"][2]'.
std::string placeText(const Place& p, size_t count) {
  std::string out = "'" + p.root->name;
  for (size_t i = 0; i < count; ++i) {
    out += '[';
    show(p.keys[i], out);
    out += ']';
  }
  return out + "'";
}

// Walks the first count indices of a place, making every collection on
// the way its own; trail gets them, outermost first.
Value& walk(Interpreter& in, Place& p, size_t count, std::vector<Collection*>& trail) {
  Value* at = &in.variableOf(*p.root, true);
  for (size_t i = 0; i < count; ++i) {
    Collection& c = writable(*at, placeText(p, i));
    trail.push_back(&c);
    at = const_cast<Value*>(&elementOf(*at, p.keys[i]));
  }
  return *at;
}

// After a change deep inside, the collections around it nest deeper too
// (checkRoom has made sure that they stay within the limit).
void deepen(std::vector<Collection*>& trail) {
  for (size_t i = trail.size() - 1; i > 0; --i) trail[i - 1]->depth = std::max(trail[i - 1]->depth, trail[i]->depth + 1);
}

// Refuses a value that, added inside the last collection of the trail,
// would make the outermost one nest too deeply.
void checkRoom(const std::vector<Collection*>& trail, const Value& v) {
  if (trail.size() + static_cast<size_t>(depthOf(v)) > static_cast<size_t>(kMaxNesting))
    tooDeep();
}

// Appends the element text of v to out, texts in quotes as literals write them.
void show(const Value& v, std::string& out) {
  if (out.size() > kMaxShown) throw ScriptError{"a list or a map too long to show (over 64 MB)"};
  if (isList(v)) {
    out += '[';
    for (size_t i = 0; i < v.c->items.size(); ++i) {
      if (i) out += ", ";
      show(v.c->items[i], out);
    }
    out += ']';
  } else if (isMap(v)) {
    out += '{';
    for (size_t i = 0; i < v.c->items.size(); ++i) {
      if (i) out += ", ";
      show(v.c->keys[i], out);
      out += ": ";
      show(v.c->items[i], out);
    }
    out += '}';
  } else if ((v.flags & VALUE_TEXT) && !isUnsigned(v) && !(v.flags & VALUE_FLOAT)) {
    out += '"';
    for (char ch : v.s) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  } else {
    out += textOf(v);
  }
}

// Len(collection): the number of elements or entries.
Value hostLen(Interpreter&, const Expr&, std::vector<Value>& args) {
  if (!(args[0].flags & VALUE_COLLECTION))
    throw ScriptError{"Len needs a list or a map, not " + describe(args[0]) +
                      ((args[0].flags & VALUE_TEXT) ? " (StrLen counts a text's characters)" : "")};
  return Value::integer(static_cast<int32_t>(args[0].c->items.size()));
}

// Has(map, key) or Has(list, value): 1 when the map has the key or the
// list an element equal to the value, else 0.
Value hostHas(Interpreter&, const Expr&, std::vector<Value>& args) {
  const Value& v = args[0];
  if (isMap(v)) return Value::integer(find(*v.c, args[1]) >= 0);
  if (!isList(v)) throw ScriptError{"Has needs a list or a map, not " + describe(v)};
  for (const Value& x : v.c->items)
    if (compareValues(x, args[1]) == 0) return Value::integer(1);
  return Value::integer(0);
}

// Keys(map): a list of its keys in insertion order.
Value hostKeys(Interpreter&, const Expr&, std::vector<Value>& args) {
  if (!isMap(args[0])) throw ScriptError{"Keys needs a map, not " + describe(args[0])};
  return makeList(args[0].c->keys);
}

// Append(list, value, ...): adds the values at the end of the list that a
// variable, or an element of one, holds.
Value hostAppend(Interpreter& in, const Expr& call, std::vector<Value>&) {
  Place p = placeOf(in, *call.args[0]);
  std::vector<Value> values;
  for (size_t i = 1; i < call.args.size(); ++i) {
    values.push_back(in.eval(*call.args[i]));
    if (values.back().empty()) throw ScriptError{"argument " + std::to_string(i + 1) + " of Append has no value"};
  }
  std::vector<Collection*> trail;
  Value& list = walk(in, p, p.keys.size(), trail);
  if (!isList(list)) throw ScriptError{"Append needs a list, not " + describe(list)};
  Collection& c = writable(list, "");
  trail.push_back(&c);
  roomFor(c, values.size());
  for (Value& v : values) {
    checkRoom(trail, v);
    holds(c, v);
    c.items.push_back(std::move(v));
  }
  deepen(trail);
  return Value();
}

// Remove(list, index) or Remove(map, key): takes out an element, or an
// entry, of what a variable or an element of one holds; the later ones move up.
Value hostRemove(Interpreter& in, const Expr& call, std::vector<Value>&) {
  Place p = placeOf(in, *call.args[0]);
  Value at = in.eval(*call.args[1]);
  if (at.empty()) throw ScriptError{"argument 2 of Remove has no value"};
  std::vector<Collection*> trail;
  Value& holder = walk(in, p, p.keys.size(), trail);
  if (!(holder.flags & VALUE_COLLECTION)) throw ScriptError{"Remove needs a list or a map, not " + describe(holder)};
  if (isList(holder)) {
    size_t n = positionOf(*holder.c, at);
    Collection& c = writable(holder, "");
    c.items.erase(c.items.begin() + static_cast<std::ptrdiff_t>(n));
    return Value();
  }
  long long n = find(*holder.c, at);
  if (n < 0) noKey(at);
  Collection& c = writable(holder, "");
  c.index.erase(keyText(c.keys[static_cast<size_t>(n)]));
  c.keys.erase(c.keys.begin() + n);
  c.items.erase(c.items.begin() + n);
  for (auto& entry : c.index)
    if (entry.second > n) --entry.second;
  return Value();
}

const Builtin kCollectionBuiltins[] = {
    {"len", 1, 1, false, hostLen},
    {"has", 2, 2, false, hostHas},
    {"keys", 1, 1, false, hostKeys},
    {"append", 2, INT_MAX, true, hostAppend},
    {"remove", 2, 2, true, hostRemove},
};

}  // namespace

Value makeList(std::vector<Value> items) {
  Value v;
  v.flags = VALUE_LIST;
  v.c = std::make_shared<Collection>();
  Collection& c = *v.c;
  roomFor(c, items.size());
  for (const Value& x : items) holds(c, x);
  c.items = std::move(items);
  return v;
}

Value makeMap() {
  Value v;
  v.flags = VALUE_MAP;
  v.c = std::make_shared<Collection>();
  return v;
}

Value evalList(Interpreter& in, const Expr& e) {
  std::vector<Value> items;
  items.reserve(e.args.size());
  for (const auto& a : e.args) {
    items.push_back(in.eval(*a));
    if (items.back().empty()) throw ScriptError{"element " + std::to_string(items.size()) + " of the list has no value"};
  }
  return makeList(std::move(items));
}

Value evalMap(Interpreter& in, const Expr& e) {
  Value m = makeMap();
  for (size_t i = 0; i + 1 < e.args.size(); i += 2) {
    Value key = in.eval(*e.args[i]);
    Value v = in.eval(*e.args[i + 1]);
    if (v.empty()) throw ScriptError{"the value of key " + describe(key) + " in the map has no value"};
    put(m, *m.c, key, std::move(v));
  }
  return m;
}

Value evalIndex(Interpreter& in, const Expr& e) {
  const Expr& base = *e.args[0];
  if (base.kind == Expr::LocalVar || base.kind == Expr::GlobalVar) {
    // A variable is read in place: indexing a long list copies nothing.
    Value at = in.eval(*e.args[1]);
    const Value& v = in.variableOf(base, false);
    if (!(v.flags & VALUE_COLLECTION)) throw ScriptError{"'" + base.name + "' is " + describe(v) + ", not a list or a map"};
    return elementOf(v, at);
  }
  Value v = in.eval(base);
  Value at = in.eval(*e.args[1]);
  if (!(v.flags & VALUE_COLLECTION)) throw ScriptError{"'[' needs a list or a map, not " + describe(v)};
  return elementOf(v, at);
}

Value evalStore(Interpreter& in, const Expr& e) {
  Place p = placeOf(in, *e.args[0]);
  Value v = in.eval(*e.args[1]);
  if (v.empty()) throw ScriptError{"nothing to store in '" + p.root->name + "[...]': the expression gives no value"};
  std::vector<Collection*> trail;
  Value& holder = walk(in, p, p.keys.size() - 1, trail);
  Collection& c = writable(holder, placeText(p, p.keys.size() - 1));
  trail.push_back(&c);
  checkRoom(trail, v);
  put(holder, c, p.keys.back(), std::move(v));
  deepen(trail);
  return Value();
}

const std::vector<Value>& eachOf(const Value& v) {
  if (isList(v)) return v.c->items;
  if (isMap(v)) return v.c->keys;
  throw ScriptError{"'for each' walks a list or a map, not " + describe(v)};
}

std::string collectionText(const Value& v) {
  std::string out;
  show(v, out);
  return out;
}

std::string describeCollection(const Value& v) {
  size_t n = v.c->items.size();
  if (isList(v)) return "list of " + std::to_string(n) + (n == 1 ? " element" : " elements");
  return "map of " + std::to_string(n) + (n == 1 ? " entry" : " entries");
}

namespace {

bool sameElements(const Value& a, const Collection& x, const Collection& y) {
  if (isList(a)) {
    for (size_t i = 0; i < x.items.size(); ++i)
      if (compareValues(x.items[i], y.items[i]) != 0) return false;
    return true;
  }
  // Maps: the same keys with equal values, in any order.
  for (size_t i = 0; i < x.items.size(); ++i) {
    long long p = find(y, x.keys[i]);
    if (p < 0 || compareValues(x.items[i], y.items[static_cast<size_t>(p)]) != 0) return false;
  }
  return true;
}

// The pairs of collections found equal so far in the outermost comparison.
// Copies share their parts, so l = [l, l] done 60 times holds 2^60 lists
// through 61: compared part by part without this, two such values would
// take 2^60 steps; with it, each pair of parts is compared once.
struct PairHash {
  size_t operator()(const std::pair<const Collection*, const Collection*>& p) const {
    return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
  }
};
using EqualPairs = std::unordered_set<std::pair<const Collection*, const Collection*>, PairHash>;
EqualPairs* g_equalPairs = nullptr;

}  // namespace

bool sameValues(const Value& a, const Value& b) {
  if ((a.flags & VALUE_COLLECTION) != (b.flags & VALUE_COLLECTION)) return false;
  if (a.c == b.c) return true;
  const Collection& x = *a.c;
  const Collection& y = *b.c;
  if (x.items.size() != y.items.size()) return false;
  if (g_equalPairs) {
    if (g_equalPairs->count({&x, &y})) return true;
    bool same = sameElements(a, x, y);
    if (same) g_equalPairs->insert({&x, &y});
    return same;
  }
  EqualPairs pairs;
  struct Scope {
    explicit Scope(EqualPairs* p) { g_equalPairs = p; }
    ~Scope() { g_equalPairs = nullptr; }
  } scope(&pairs);
  return sameElements(a, x, y);
}

const Builtin* collectionBuiltins(size_t& count) {
  count = sizeof kCollectionBuiltins / sizeof kCollectionBuiltins[0];
  return kCollectionBuiltins;
}

const char* placeProblem(const Expr& call) {
  if (!call.builtin || (call.builtin->fn != hostAppend && call.builtin->fn != hostRemove) || call.args.empty())
    return nullptr;
  const Expr* x = call.args[0].get();
  while (x->kind == Expr::Index) x = x->args[0].get();
  if (x->kind == Expr::Name || x->kind == Expr::LocalVar || x->kind == Expr::GlobalVar) return nullptr;
  return "takes a variable, or an element of one, as its first argument: the list or map it changes";
}
