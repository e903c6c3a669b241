// Builds the stress test's heap through the commands, as a script would.
#include "fuzz_world.h"
#include <cstring>

// Populates the extender's heap with types, variables and pointers by sending it ordinary
// commands, then records the names, literals and handles that input generators draw from. The
// texts that some pointers lead to are put in the owned block first, because their addresses serve
// as initial values. The build runs a table of definitions, then a second table that links the
// objects, and only then reads the live handles and literals. Its last act is to define two
// entries inside a pushed state and pop it, which leaves their handles stale. A failed command
// does not stop the build but shows in the ready flag.
const OwnedTexts& OwnedTexts::get() {
  // The initializer runs once, on the first call. A later build gets the same addresses, and the
  // bytes there are not written again.
  static OwnedTexts t = [] {
    const KnownMemory& mem = KnownMemory::get();
    char* base = reinterpret_cast<char*>(mem.owned);
    OwnedTexts o{};
    std::strcpy(base + 0x100, "hello");
    o.hello = reinterpret_cast<uint32_t>(base + 0x100);
    // The run covers offsets 0x200 to 0x32B and its terminator sits at 0x32C, well short of
    // 0x1000, where the room for doubles begins.
    std::memset(base + 0x200, 'x', 300);
    base[0x200 + 300] = '\0';
    o.long300 = reinterpret_cast<uint32_t>(base + 0x200);
    // The run ends exactly at the end of the block, so a search for a terminator finds none before
    // it leaves owned memory.
    std::memset(base + KnownMemory::kOwnedSize - 16, 'z', 16);
    o.noEnd = reinterpret_cast<uint32_t>(base + KnownMemory::kOwnedSize - 16);
    return o;
  }();
  return t;
}

namespace {

// One command of the set-up script: name and arguments.
struct Step {
  // Passed to the host as the command and also compared by text when the variable names are
  // collected.
  const char* name;
  std::vector<Arg> args;
};

}  // namespace

// Asks kxPtr for the address and pairs it with the handle of the named type, not of the variable.
// So ia, an int[5], can be given as a literal of type int, which is what p_valid is set to.
std::string FuzzWorld::literalFor(KexalHost& kx, const std::string& reference, const char* type) {
  Outcome o = kx.call("kxPtr", {reference});
  // A reference that does not resolve still yields a text, so callers need no error path.
  if (!o.ok()) return "#1#1#";
  // intValue is signed, so an address from 0x80000000 up arrives negative; the cast restores it.
  return literalOf(static_cast<uint32_t>(o.intValue), handleOf(kx, type));
}

// May be called again on the same host with other sizes, as Fuzzer::step does. The caller has to
// look at ready afterwards, since nothing is returned.
void FuzzWorld::build(KexalHost& kx, int heapSize, int capacity) {
  const KnownMemory& mem = KnownMemory::get();
  const OwnedTexts& texts = OwnedTexts::get();
  ExtenderInstance* inst = instanceOf(kx);
  if (inst->heap) kx.call("kxHeapDestroy");
  // Sets the packing to 8 before any structure is defined; earlier calls may have left another
  // value, and the layouts depend on it.
  kx.call("kxControl", {1, 8});
  kx.call("kxHeapCreate", {heapSize, capacity});
  // States saved over an earlier heap go too.
  while (inst->states.depth > 0 && kx.call("kxStatePop").ok()) {
  }

  // Addresses go into the tables as decimal text, so an offset of 0x100 alone would read "256".
  auto num = [](uint32_t v) { return std::to_string(v); };
  std::string unmapped = num(mem.unmapped + 0x100), readOnly = num(mem.readOnly);
  std::string guarded = num(mem.guarded + 0x1FF0), noAccess = num(mem.noAccess);
  // A freed block: its address is dangling for kxMemFree; reads and writes
  // through it are kept to memory that stays unmapped.
  int32_t freed = kx.call("kxMemAlloc", {64}).intValue;
  kx.call("kxMemFree", {freed});
  std::string dangling = num(mem.unmapped + 0x8000);
  // Offset 0x1000 lies above the texts and 0x2000 bytes below the callback slots that the fuzzer
  // keeps at 0x3000, which leaves space for 1024 doubles.
  doubleOut = reinterpret_cast<uint32_t>(mem.owned) + 0x1000;

  // Order matters: a field belongs to the definition still open, and a type must exist before it
  // is used. OUT, for instance, needs IN, U, NODE, ROW and NAME8. The table is complete before its
  // first command runs, so no entry can use the address of a variable defined here.
  std::vector<Step> steps = {
      // A structure with a nested union holding a nested structure.
      {"kxStructDef", {"IN"}}, {"kxFieldDef", {"char", "c"}}, {"kxFieldDef", {"short", "s"}},
      {"kxFieldDef", {"int", "i"}}, {"kxFieldDef", {"double", "d"}}, {"kxStructEnd", {}},
      {"kxStructDef", {"NODE"}}, {"kxFieldDef", {"int", "val"}},
      {"kxFieldDef", {"NODE*", "next"}}, {"kxFieldDef", {"char[8]", "name"}},
      {"kxUnionBegin", {}}, {"kxFieldDef", {"int", "ui"}}, {"kxFieldDef", {"float", "uf"}},
      {"kxFieldDef", {"LPSTR", "ut"}}, {"kxStructBegin", {}}, {"kxFieldDef", {"short", "lo"}},
      {"kxFieldDef", {"short", "hi"}}, {"kxStructEnd", {}}, {"kxUnionEnd", {}},
      {"kxStructEnd", {}},
      {"kxUnionDef", {"U"}}, {"kxFieldDef", {"int", "i"}}, {"kxFieldDef", {"char[4]", "b"}},
      {"kxFieldDef", {"IN", "in"}}, {"kxFieldDef", {"NODE*", "pn"}}, {"kxUnionEnd", {}},
      {"kxTypeDef", {"char[8]", "NAME8"}}, {"kxTypeDef", {"int[4]", "ROW"}},
      {"kxTypeDef", {"IN*", "PIN"}},
      {"kxStructDef", {"OUT"}}, {"kxFieldDef", {"IN", "in"}}, {"kxFieldDef", {"IN[3]", "ins"}},
      {"kxFieldDef", {"U", "u"}}, {"kxFieldDef", {"LPSTR", "txt"}},
      {"kxFieldDef", {"LPINT", "pi"}}, {"kxFieldDef", {"NODE*", "pn"}},
      {"kxFieldDef", {"ROW[2]", "grid"}}, {"kxFieldDef", {"NAME8[2]", "names"}},
      {"kxStructEnd", {}},
      {"kxStructDef", {"EMPTY"}}, {"kxStructEnd", {}},
      {"kxStructDef", {"FWD"}}, {"kxStructEnd", {}},
      {"kxStructDef", {"PAIR"}}, {"kxFieldDef", {"DWORD", "a"}}, {"kxFieldDef", {"DWORD", "b"}},
      {"kxStructEnd", {}},
      {"kxStructDef", {"ONE4"}}, {"kxFieldDef", {"DWORD", "a"}}, {"kxStructEnd", {}},
      {"kxStructDef", {"P3"}}, {"kxFieldDef", {"char", "a"}}, {"kxFieldDef", {"double", "b"}},
      {"kxFieldDef", {"LPSTR", "c"}}, {"kxStructEnd", {}},
      // Parameter structures of the enumerations (never named by generated texts).
      {"kxStructDef", {"CB"}}, {"kxFieldDef", {"FARPROC", "kxCallbackProc"}},
      {"kxFieldDef", {"int", "n"}}, {"kxStructEnd", {}},
      {"kxStructDef", {"CBS"}}, {"kxFieldDef", {"FARPROC", "kxCallbackProc"}},
      {"kxFieldDef", {"int", "n"}}, {"kxFieldDef", {"LPDWORD", "slots"}},
      {"kxFieldDef", {"int", "count"}}, {"kxStructEnd", {}},
      {"kxStructDef", {"CBP"}}, {"kxFieldDef", {"LPSTR", "s"}}, {"kxFieldDef", {"LPINT", "p"}},
      {"kxFieldDef", {"DWORD", "d"}}, {"kxFieldDef", {"NODE*", "q"}}, {"kxStructEnd", {}},
      {"kxStructDef", {"CBD"}}, {"kxFieldDef", {"FARPROC", "kxCallbackProc"}},
      {"kxFieldDef", {"int", "n"}}, {"kxFieldDef", {"LPDOUBLE", "out"}}, {"kxStructEnd", {}},
      // Arrays, structures and pointers of every sort.
      {"kxDef", {"int[5]", "ia", "{1,-2,3,-4,5}"}}, {"kxDef", {"char[16]", "ca", "text"}},
      {"kxDef", {"double[3]", "da", "{1.5,-0.001,1e300}"}}, {"kxDef", {"LPSTR[3]", "sa"}},
      {"kxDef", {"ROW[3]", "rows"}}, {"kxDef", {"NAME8[3]", "names", "{ab,,cd}"}},
      {"kxDef", {"NODE[3]", "nodes"}}, {"kxDef", {"IN", "in", "{x,7,8,2.5}"}},
      {"kxDef", {"U", "un"}}, {"kxDef", {"OUT", "out"}}, {"kxDef", {"EMPTY*", "pe"}},
      {"kxDef", {"FWD*", "pf"}}, {"kxDef", {"PAIR", "pair"}}, {"kxDef", {"P3", "p3"}}, {"kxDef", {"ONE4", "single"}},
      {"kxDef", {"int[2]", "ret", "{0,1}"}}, {"kxDef", {"double[2]", "dret", "{0.5,2.5}"}},
      {"kxDef", {"char[2]", "cret", "{a,b}"}},
      {"kxDef", {"CB", "cb"}}, {"kxDef", {"CBD", "cbd"}},
      {"kxDef", {"CBS", "cbs"}}, {"kxDef", {"CBP", "cbp"}},
      {"kxDef", {"LPINT", "p_valid"}}, {"kxDef", {"LPINT", "p_null", "0"}},
      {"kxDef", {"LPINT", "p_dangling", dangling}}, {"kxDef", {"LPINT", "p_unmapped", unmapped}},
      {"kxDef", {"LPINT", "p_ro", readOnly}}, {"kxDef", {"LPSTR", "cp_hello", num(texts.hello)}},
      {"kxDef", {"LPSTR", "cp_long", num(texts.long300)}},
      {"kxDef", {"LPSTR", "cp_noend", num(texts.noEnd)}}, {"kxDef", {"LPSTR", "cp_ro", readOnly}},
      {"kxDef", {"LPSTR", "cp_bad", unmapped}}, {"kxDef", {"LPSTR", "cp_guard", guarded}},
      {"kxDef", {"LPINT", "p_guard", guarded}}, {"kxDef", {"LPINT", "p_noaccess", noAccess}}, {"kxDef", {"LPINT*", "pp"}},
      {"kxDef", {"LPINT*", "pp_bad", unmapped}}, {"kxDef", {"NODE*", "pn"}},
      {"kxDef", {"IN*", "pin"}}, {"kxDef", {"PIN*", "ppin"}}, {"kxDef", {"U*", "pu_bad", dangling}},
      {"kxStrDef", {"str", "a string"}}, {"kxStrDef", {"one", "x", 1}},
      {"kxStrDef", {"full", std::string(255, 'f')}},
  };
  for (const char* t : {"char", "__int8", "short", "__int16", "int", "__int32", "long", "__uint8",
                        "__uint16", "__uint32", "float", "double", "CHAR", "SHORT", "INT", "BOOL",
                        "LONG", "BYTE", "USHORT", "WORD", "UINT", "ULONG", "DWORD", "FLOAT",
                        "DOUBLE", "LPSTR", "LPCHAR", "LPSHORT", "LPINT", "LPBOOL", "LPLONG",
                        "LPBYTE", "LPUSHORT", "LPWORD", "LPUINT", "LPULONG", "LPDWORD", "LPFLOAT",
                        "LPDOUBLE", "FARPROC"}) {
    types.push_back(t);
    // Gives each basic type a variable of its own, such as v_int or v_LPSTR, which the paths below
    // and the fuzzer's calls name directly.
    steps.push_back({"kxDef", {t, std::string("v_") + t}});
  }
  bool ok = true;
  // Goes on after a failure, so one refused definition can make later ones that depend on it fail
  // too.
  for (const Step& s : steps) {
    Outcome o = kx.call(s.name, s.args);
    if (!o.ok()) ok = false;
  }
  // Links between the objects.
  std::vector<Step> links = {
      {"kxSet", {"p_valid", literalFor(kx, "ia", "int")}},
      {"kxSet", {"pp", kx.call("kxPtr", {"p_valid"}).intValue}},
      {"kxSet", {"pn", kx.call("kxPtr", {"nodes"}).intValue}},
      {"kxSet", {"nodes[0].next", kx.call("kxPtr", {"nodes[1]"}).intValue}},
      {"kxSet", {"nodes[1].next", unmapped}}, {"kxSet", {"nodes[2].next", "0"}},
      {"kxSet", {"nodes[0].ut", num(texts.hello)}}, {"kxSet", {"nodes[1].ut", unmapped}},
      {"kxSet", {"pin", kx.call("kxPtr", {"in"}).intValue}},
      {"kxSet", {"ppin", kx.call("kxPtr", {"pin"}).intValue}},
      {"kxSet", {"sa[0]", num(texts.hello)}}, {"kxSet", {"sa[1]", "0"}},
      {"kxSet", {"sa[2]", num(texts.long300)}}, {"kxSet", {"out.txt", num(texts.hello)}},
      {"kxSet", {"out.pi", readOnly}}, {"kxSet", {"out.pn", dangling}},
      {"kxSet", {"un.pn", kx.call("kxPtr", {"nodes[2]"}).intValue}},
  };
  // The kxPtr calls inside the table have all run by now, before the first kxSet. They could not
  // stand in the first table, because the variables did not exist when it was built.
  for (const Step& s : links)
    if (!kx.call(s.name, s.args).ok()) ok = false;
  // Only the two tables count here; the results of the heap set-up before them and of the calls
  // below do not.
  ready = ok;

  variables.clear();
  // The name is the second argument of kxDef, after the type, but the first of kxStrDef. So
  // {"int[5]", "ia", ...} gives ia, and {"one", "x", 1} gives one.
  for (const Step& s : steps)
    if (!std::strcmp(s.name, "kxDef") || !std::strcmp(s.name, "kxStrDef"))
      variables.push_back(s.args[std::strcmp(s.name, "kxDef") ? 0 : 1].text);
  fields = {"c", "s", "i", "d", "val", "next", "name", "ui", "uf", "ut", "lo", "hi", "b", "in",
            "pn", "ins", "u", "txt", "pi", "grid", "names", "a", "kxCallbackProc", "n"};
  // Real objects and deliberate failures are mixed. ia has indexes 0 to 4, so ia[5] is just past
  // its end. pn leads to nodes[0], so pn->next->val is nodes[1].val, while one more next follows
  // the unmapped address stored in nodes[1].
  paths = {"ia[2]", "ia[-1]", "ia[5]", "in.d", "in.c", "nodes[1].name", "nodes[2].lo",
           "out.ins[2].d", "out.u.in.s", "out.u.b[3]", "pn->next->val", "pn->next->next->val",
           "nodes[0].next->ut", "nodes[1].ut", "*p_valid", "**pp", "ppin[0]->i", "(*pin).s",
           "(**ppin).d", "out.grid[1][3]", "out.names[1]", "un.pn->name", "sa[2]", "sa[1][0]",
           "cp_long[299]", "rows[2][3]", "*cp_ro", "pp_bad[0][0]", "pu_bad->i", "*p_null",
           "p_dangling[1]", "*p_unmapped", "*p_ro", "*p_guard", "p_guard[1]", "*p_noaccess", "*cp_guard", "out.pi[1]", "out.pn->val", "pe->x", "*pf",
           "names[2]", "da[1]", "str", "one", "full", "ca", "v_double", "v_LPSTR", "*v_LPSTR",
           "v_FARPROC", "(nodes[0]).next", "((out).u).in", "nodes[0].next[1].val", "*out.txt",
           "out.txt[4]", "cbd.out", "p3.b", "un.ui", "un.in.d", "pair.b", "ret[1]", "dret[0]"};
  structs = {"in", "nodes[0]", "nodes[2]", "out", "out.in", "out.ins[1]", "out.u", "un", "pair",
             "p3", "*pin", "pn[1]", "un.in", "nodes[0].next[0]", "*pe", "*pf", "pu_bad[0]"};
  // Added after the loop above, so these names get no v_ variable. The callback parameter
  // structures are left out to keep them from generated type texts.
  for (const char* t : {"IN", "NODE", "U", "NAME8", "ROW", "PIN", "OUT", "EMPTY", "FWD", "PAIR",
                        "P3", "ONE4"})
    types.push_back(t);
  handles.clear();
  for (int i = 0; i < inst->identCount; ++i) {
    const IdentEntry& e = inst->identTable[i];
    // Skips the three structures that hold a kxCallbackProc field; CBP has none, so its handle
    // stays. The comparison is case-sensitive, so the variables cb, cbd and cbs stay as well.
    if (std::strcmp(e.name, "CB") && std::strcmp(e.name, "CBD") && std::strcmp(e.name, "CBS"))
      handles.push_back(e.handle);
  }
  literals.clear();
  for (const char* v : {"ia", "in", "out", "nodes", "un", "ca", "p_valid", "pair", "str"}) {
    Outcome o = kx.call("kxPtr", {v});
    uint32_t h = handleOf(kx, v, ENTRY_VARIABLE);
    // These literals carry the variable's own handle, and one is kept only if both its address and
    // its handle were found.
    if (o.ok() && h) literals.push_back(literalOf(static_cast<uint32_t>(o.intValue), h));
  }
  literals.push_back(literalOf(mem.unmapped, handleOf(kx, "int")));
  // An int here fills offsets 0xFFC to 0xFFF, so the next one would start at 0x1000.
  literals.push_back(literalOf(mem.guarded + 0xFFC, handleOf(kx, "int"), 2));
  literals.push_back(literalOf(mem.noAccess, handleOf(kx, "char"), 15));
  literals.push_back(literalOf(mem.readOnly, handleOf(kx, "char"), 15));
  literals.push_back(literalOf(mem.readOnly, handleOf(kx, "LPSTR"), -1));
  // A null address with a valid structure handle.
  literals.push_back(literalOf(0, handleOf(kx, "IN")));
  // Handles that a pop made stale.
  kx.call("kxStatePush");
  kx.call("kxDef", {"int", "gone"});
  kx.call("kxTypeDef", {"int", "GONE"});
  // The handles have to be read between the push and the pop, while the entries still exist. The
  // live handles were gathered before the push, so these two are not among them.
  uint32_t goneVar = handleOf(kx, "gone", ENTRY_VARIABLE), goneType = handleOf(kx, "GONE");
  kx.call("kxStatePop");
  staleHandles = {goneVar, goneType};
}
