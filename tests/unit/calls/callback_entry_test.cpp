// The callback procedure's entries and exits, called directly with a context
// put into the thread-local slot by hand: arguments read above the return
// address, consumed bytes removed (stdcall entry) or left (cdecl entry),
// kept registers, EAX or ST0 at return.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <vector>
#include "seh_catch.h"
#include "calls/callback.h"
#include "base/errors.h"
#include "base/module.h"
#include "../../testdll/probe_result.h"

namespace {

// The two entries of the callback procedure; the stdcall one removes the
// bytes it consumed, the cdecl one none.
struct Entry {
  const char* name;
  void (*address)();
  bool removes;
};
const Entry kEntries[] = {{"stdcall entry", &callbackProcedure, true},
                          {"cdecl entry", &callbackProcedureC, false}};

// The test DLL's checked call of one entry, loaded for one test.
class Probe {
 public:
  explicit Probe(const Entry& entry = kEntries[0])
      : dll_(LoadLibraryA("kxtestdll.dll")), entry_(entry.address) {
    fn_ = dll_ ? reinterpret_cast<ProbeFn>(GetProcAddress(dll_, "kxtProbe")) : nullptr;
    EXPECT_NE(fn_, nullptr) << "kxtestdll.dll exports kxtProbe";
  }
  ~Probe() { FreeLibrary(dll_); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  void operator()(const uint32_t* slots, int32_t count, int32_t floating, ProbeResult* out) {
    if (fn_) fn_(reinterpret_cast<const void*>(entry_), slots, count, floating, out);
  }

 private:
  HMODULE dll_;
  void (*entry_)();
  ProbeFn fn_;
};

// A callback parameter structure built by hand: a type entry and its fields.
struct HandParams {
  IdentEntry type{};
  std::vector<IdentEntry> fields;

  // Fields of (kind, size) at consecutive offsets, each aligned to its size.
  HandParams(std::initializer_list<std::pair<uint16_t, uint32_t>> list) : fields(list.size()) {
    uint32_t offset = 0;
    size_t i = 0;
    for (auto [kind, size] : list) {
      offset = (offset + size - 1) / size * size;
      IdentEntry& f = fields[i];
      f.flags = ENTRY_FIELD;
      f.kind = kind;
      f.size = size;
      f.offset = offset;
      f.prev = i ? &fields[i - 1] : nullptr;
      f.next = i + 1 < fields.size() ? &fields[i + 1] : nullptr;
      offset += size;
      ++i;
    }
    type.flags = ENTRY_TYPE;
    type.kind = KIND_STRUCT;
    type.size = (offset + 7) / 8 * 8;
    type.target = fields.data();
  }
};

// Puts ctx into this program's thread-local slot for the test's duration.
struct SlotHolder {
  explicit SlotHolder(CallbackContext* ctx) {
    if (gTlsSlot == TLS_OUT_OF_INDEXES) gTlsSlot = TlsAlloc();
    TlsSetValue(gTlsSlot, ctx);
  }
  ~SlotHolder() { TlsSetValue(gTlsSlot, nullptr); }
};

}  // namespace

// Element 1 until the maximum, element 0 from the maximum on, in EAX or ST0
// as the element type says; 8 bytes removed for two DWORD parameters by the
// stdcall entry, none by the cdecl entry.
TEST(CallbackEntry, ReturnsChosenElementInEaxOrSt0) {
  struct Row {
    const char* name;
    int32_t size;
    int32_t floating;
    double finalValue, ordinaryValue;  // the elements, as numbers
  };
  const Row rows[] = {
      {"int", 4, 0, 0, 1},           {"int negative", 4, 0, -7, 123456789},
      {"byte", 1, 0, 0x7F, 0x80},    {"short", 2, 0, 0x1234, 0xFFFE},
      {"float", 4, 1, 2.5, -1.25},   {"double", 8, 1, 1e300, 0.1},
  };
  for (const Entry& entry : kEntries) {
    Probe probe(entry);
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::Message() << entry.name << ", " << row.name);
      HandParams params{{KIND_UNSIGNED, 4}, {KIND_UNSIGNED, 4}};
      uint32_t vars[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};  // [1] and [2] used
      alignas(8) uint8_t elements[24];
      std::memset(elements, 0xCC, sizeof elements);
      auto put = [&](int index, double v) {
        uint8_t* at = elements + index * row.size;
        if (row.floating && row.size == 4) { float f = static_cast<float>(v); std::memcpy(at, &f, 4); }
        else if (row.floating) std::memcpy(at, &v, 8);
        else { int32_t i = static_cast<int32_t>(static_cast<int64_t>(v)); std::memcpy(at, &i, row.size); }
      };
      put(0, row.finalValue);
      put(1, row.ordinaryValue);
      CallbackContext ctx{};
      ctx.paramsType = &params.type;
      ctx.paramsAddress = reinterpret_cast<uint32_t>(&vars[1]);
      ctx.maxCalls = 3;
      ctx.finalValue = reinterpret_cast<uint32_t>(elements);
      ctx.ordinaryValue = reinterpret_cast<uint32_t>(elements + row.size);
      ctx.valueSize = row.size;
      ctx.valueFloating = row.floating;
      SlotHolder holder(&ctx);
      for (uint32_t call = 1; call <= 4; ++call) {
        SCOPED_TRACE(call);
        uint32_t slots[2] = {call, call * 100};
        ProbeResult r{};
        probe(slots, 2, row.floating, &r);
        EXPECT_EQ(r.removed, entry.removes ? 8 : 0);
        EXPECT_EQ(r.regsKept, 1);
        EXPECT_EQ(fpuTagWord(), 0xFFFF) << "ST0 holds a value only for a floating element";
        EXPECT_EQ(ctx.calls, static_cast<int32_t>(call));
        EXPECT_EQ(vars[1], call);
        EXPECT_EQ(vars[2], call * 100);
        double expected = call >= 3 ? row.finalValue : row.ordinaryValue;
        if (row.floating) {
          EXPECT_EQ(r.st0, row.size == 4 ? static_cast<float>(expected) : expected);
        } else {
          uint32_t mask = row.size == 4 ? 0xFFFFFFFFu : (1u << (8 * row.size)) - 1;
          EXPECT_EQ(r.eax & mask, static_cast<uint32_t>(static_cast<int64_t>(expected)) & mask);
        }
      }
      EXPECT_EQ(vars[0], 0xDEADBEEF);
      EXPECT_EQ(vars[3], 0xDEADBEEF);
    }
  }
}

// Each field takes its bytes from the next slot (a double from two): the
// low byte or half of a slot for 1- and 2-byte fields, the whole slot kept
// apart from its neighbours; the stdcall entry removes the sum of the slots.
TEST(CallbackEntry, MapsArgumentSlotsOntoFields) {
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.name);
    Probe probe(entry);
    HandParams params{{KIND_CHAR, 1}, {KIND_SIGNED, 2}, {KIND_FLOAT, 8},
                      {KIND_FLOAT, 4}, {KIND_POINTER, 4}, {KIND_UNSIGNED, 1}};
    alignas(8) uint8_t vars[40];
    std::memset(vars, 0xAB, sizeof vars);
    double d = -3.75;
    float f = 0.5f;
    uint32_t slots[7] = {0xFFFFFF41u, 0xABCD8001u, 0, 0, 0, 0x12345678u, 0x000002FEu};
    std::memcpy(&slots[2], &d, 8);
    std::memcpy(&slots[4], &f, 4);
    CallbackContext ctx{};
    ctx.paramsType = &params.type;
    ctx.paramsAddress = reinterpret_cast<uint32_t>(vars);
    ctx.maxCalls = 1;
    SlotHolder holder(&ctx);
    ProbeResult r{};
    probe(slots, 7, 0, &r);
    EXPECT_EQ(r.removed, entry.removes ? 28 : 0);
    EXPECT_EQ(r.regsKept, 1);
    EXPECT_EQ(vars[0], 0x41);
    EXPECT_EQ(vars[1], 0xAB) << "the padding after the char is untouched";
    int16_t s;
    std::memcpy(&s, vars + 2, 2);
    EXPECT_EQ(s, static_cast<int16_t>(0x8001));
    EXPECT_EQ(vars[4], 0xAB);
    double gotD;
    std::memcpy(&gotD, vars + 8, 8);
    EXPECT_EQ(gotD, d);
    float gotF;
    std::memcpy(&gotF, vars + 16, 4);
    EXPECT_EQ(gotF, f);
    uint32_t p;
    std::memcpy(&p, vars + 20, 4);
    EXPECT_EQ(p, 0x12345678u);
    EXPECT_EQ(vars[24], 0xFE);
    EXPECT_EQ(vars[25], 0xAB);
  }
}

// Without a parameter structure nothing is read or removed; without a
// return variable the call still counts.
TEST(CallbackEntry, NoParametersRemovesNothing) {
  Probe probe;
  CallbackContext ctx{};
  ctx.maxCalls = 1;
  SlotHolder holder(&ctx);
  uint32_t slots[2] = {1, 2};
  ProbeResult r{};
  probe(slots, 2, 0, &r);
  EXPECT_EQ(r.removed, 0);
  EXPECT_EQ(r.regsKept, 1);
  EXPECT_EQ(ctx.calls, 1);
}

namespace {

void callWithoutContext(void* probe) {
  uint32_t slots[2] = {1, 2};
  ProbeResult r{};
  (*static_cast<Probe*>(probe))(slots, 2, 0, &r);
}

}  // namespace

// A callback that finds the slot empty raises 767 on its thread.
TEST(CallbackEntry, EmptySlotRaises767) {
  if (gTlsSlot == TLS_OUT_OF_INDEXES) gTlsSlot = TlsAlloc();
  TlsSetValue(gTlsSlot, nullptr);
  Probe probe;
  EXPECT_EQ(runCatching(callWithoutContext, &probe), static_cast<DWORD>(ERR_TLS_GET));
}
