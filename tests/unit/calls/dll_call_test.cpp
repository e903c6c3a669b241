// The one machine-level call routine against the test DLL: the slots as the
// callee sees them, gathered from each kind of field, the stack check of
// both conventions, EAX and ST0, and the x87 stack left empty.
#include <gtest/gtest.h>
#include <windows.h>
#include <cmath>
#include <cstring>
#include "calls/dll_call.h"
#include "seh_catch.h"
#include "../../testdll/slots.h"

namespace {

class CallPrimitive : public ::testing::Test {
 protected:
  void SetUp() override {
    dll = LoadLibraryA("kxtestdll.dll");
    ASSERT_NE(dll, nullptr);
    recorded = reinterpret_cast<int(__cdecl*)(uint32_t*)>(GetProcAddress(dll, "kxtRecorded"));
  }
  void TearDown() override { FreeLibrary(dll); }

  // Calls proc with the moves over fields; *code gets the routine's answer.
  CallRun callMoves(const char* proc, const uint8_t* fields, std::vector<SlotMove> moves,
                    int stdcallFlag, int* code, int role = 0, uint32_t callbackAddress = 0,
                    int floating = 0) {
    CallRun run{};
    run.proc = reinterpret_cast<uint32_t>(GetProcAddress(dll, proc));
    EXPECT_NE(run.proc, 0u) << proc;
    run.fields = fields;
    for (const SlotMove& m : moves) run.areaBytes += 4 * slotsOf(m);
    run.stdcallFlag = stdcallFlag;
    run.moves = moves.data();
    run.moveCount = static_cast<int32_t>(moves.size());
    run.role = role;
    run.callbackAddress = callbackAddress;
    run.floating = floating;
    GuardFrame frame = openGuard(nullptr, false);
    *code = kxRunCall(&frame, &run);
    closeGuard(&frame);
    EXPECT_EQ(fpuTagWord(), 0xFFFF) << proc << ": x87 stack empty after the call";
    return run;
  }

  // Calls proc with the slots as words; *code as above.
  CallRun call(const char* proc, std::vector<uint32_t> slots, int stdcallFlag, int* code = nullptr,
               int floating = 1) {
    std::vector<SlotMove> moves;
    for (size_t i = 0; i < slots.size(); ++i)
      moves.push_back(SlotMove{static_cast<uint32_t>(4 * i), 4, MOVE_BYTES});
    int rc;
    CallRun run = callMoves(proc, reinterpret_cast<const uint8_t*>(slots.data()), moves,
                            stdcallFlag, &rc, 0, 0, floating);
    if (code) *code = rc;
    else EXPECT_EQ(rc, 0) << proc;
    return run;
  }

  HMODULE dll = nullptr;
  int(__cdecl* recorded)(uint32_t*) = nullptr;
};

TEST_F(CallPrimitive, AreaArrivesFirstSlotLowestAndStackIsChecked) {
  struct Case {
    const char* proc;
    std::vector<uint32_t> slots;
    int stdcallFlag;
    int code;
  } cases[] = {
      {"slots0", {}, 1, 0},
      {"slots0", {}, 0, 0},
      {"slots1", {0x0000FFFF}, 1, 0},
      {"slots4", {1, 0x80000000, 0xDEADBEEF, 4}, 1, 0},
      {"slots6", {1, 2, 3, 4, 5, 6}, 1, 0},
      {"slotsC", {7, 8, 9}, 0, 0},
      {"slotsC", {1, 2, 3, 4, 5, 6}, 0, 0},
      {"slots4", {1, 2, 3, 4}, 0, 759},  // a stdcall callee under the cdecl rule
      {"slots2", {1, 2, 3}, 1, 759},     // removes fewer slots than were placed
      {"slotsC", {7, 8, 9}, 1, 759},     // a cdecl callee under the stdcall rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.proc << " with " << c.slots.size() << " slots, stdcall "
                                      << c.stdcallFlag);
    uint32_t seen[KXT_MAX_SLOTS];
    int code;
    CallRun r = call(c.proc, c.slots, c.stdcallFlag, &code);
    EXPECT_EQ(code, c.code);
    int n = recorded(seen);
    for (size_t i = 0; i < c.slots.size() && i < static_cast<size_t>(n); ++i)
      EXPECT_EQ(seen[i], c.slots[i]) << "slot " << i;
    if (code == 0) EXPECT_EQ(r.eax, static_cast<uint32_t>(n));
  }
}

// Every kind of move over one structure of bytes 0x01, 0x02, ...: narrow
// fields widened with zeros, a structure's last slot filled up with zeros,
// the callback role's moves given the callback address instead.
TEST_F(CallPrimitive, SlotsGatheredFromEachKindOfField) {
  uint8_t fields[32];
  for (int i = 0; i < 32; ++i) fields[i] = static_cast<uint8_t>(i + 1);
  struct Case {
    const char* name;
    std::vector<SlotMove> moves;
    int role;
    std::vector<uint32_t> slots;
  } cases[] = {
      {"1, 2 and 4 bytes", {{0, 1, 0}, {2, 2, 0}, {4, 4, 0}}, 0, {0x01, 0x0403, 0x08070605}},
      {"8 bytes", {{8, 8, 0}}, 0, {0x0C0B0A09, 0x100F0E0D}},
      {"a 3-byte structure", {{1, 3, 0}}, 0, {0x00040302}},
      {"a 6-byte structure and an int", {{0, 6, 0}, {12, 4, 0}}, 0,
       {0x04030201, 0x00000605, 0x100F0E0D}},
      {"a 12-byte structure", {{16, 12, 0}}, 0, {0x14131211, 0x18171615, 0x1C1B1A19}},
      {"callback role", {{0, 4, MOVE_CALLBACK}, {4, 4, MOVE_CALLBACK_C}}, MOVE_CALLBACK,
       {0xCA11BAC4, 0x08070605}},
      {"the other role", {{0, 4, MOVE_CALLBACK}, {4, 4, MOVE_CALLBACK_C}}, MOVE_CALLBACK_C,
       {0x04030201, 0xCA11BAC4}},
      {"no role: the field's bytes", {{0, 4, MOVE_CALLBACK}}, 0, {0x04030201}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int code;
    callMoves("slotsC", fields, c.moves, 0, &code, c.role, 0xCA11BAC4);
    EXPECT_EQ(code, 0);
    uint32_t seen[KXT_MAX_SLOTS];
    int n = recorded(seen);
    ASSERT_GE(n, static_cast<int>(c.slots.size()));
    EXPECT_EQ(std::vector<uint32_t>(seen, seen + c.slots.size()), c.slots);
  }
}

TEST_F(CallPrimitive, ReturnsEaxAndSt0) {
  double d = -1234.5;
  uint32_t dslots[2];
  std::memcpy(dslots, &d, 8);
  CallRun s = call("retDouble", {dslots[0], dslots[1]}, 1);
  EXPECT_EQ(s.st0, -1234.5);
  EXPECT_EQ(s.st0Float, -1234.5f);

  float f = 0.25f;
  uint32_t fslot;
  std::memcpy(&fslot, &f, 4);
  s = call("retFloatC", {fslot}, 0);
  EXPECT_EQ(s.st0, 0.25);

  s = call("retInt", {0x12348765}, 1);
  EXPECT_EQ(s.eax, 0x12348765u);
  EXPECT_TRUE(std::isnan(s.st0)) << "an empty ST0 reads as the indefinite value";
  EXPECT_TRUE(std::isnan(s.st0Float));

  s = call("retDouble", {dslots[0], dslots[1]}, 1, nullptr, 0);
  EXPECT_TRUE(std::isnan(s.st0)) << "ST0 read only when asked for";
}

TEST_F(CallPrimitive, LeavesTheX87StackEmpty) {
  // Nine results in a row would overflow the eight x87 registers if one stayed,
  // whether ST0 is read or not.
  for (int i = 0; i < 9; ++i) call("retDoubleOfInt", {static_cast<uint32_t>(i)}, 1);
  for (int i = 0; i < 9; ++i) call("retDoubleOfInt", {static_cast<uint32_t>(i)}, 1, nullptr, 0);
  call("leaveFpuJunk", {}, 1, nullptr, 0);
  CallRun s = call("leaveFpuJunk", {}, 1);
  EXPECT_EQ(s.st0, 1.0);
  s = call("retDoubleOfInt", {10}, 1);
  EXPECT_EQ(s.st0, 2.5);
}

}  // namespace
