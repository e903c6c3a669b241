// The machine-level call primitive against the test DLL: the area as the
// callee sees it, the stack check of both conventions, EAX and ST0, and the
// x87 stack left empty.
#include <gtest/gtest.h>
#include <windows.h>
#include <cmath>
#include <cstring>
#include "calls/call_primitive.h"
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

  // Calls proc with the slots; the record of the call.
  ForeignCall call(const char* proc, std::vector<uint32_t> slots, int stdcallFlag) {
    ForeignCall s{};
    s.procAddress = reinterpret_cast<uint32_t>(GetProcAddress(dll, proc));
    EXPECT_NE(s.procAddress, 0u) << proc;
    s.area = slots.data();
    s.areaBytes = static_cast<uint32_t>(4 * slots.size());
    s.stdcallFlag = stdcallFlag;
    EXPECT_EQ(kxCallPrimitive(&s), s.stackOk);
    EXPECT_EQ(fpuTagWord(), 0xFFFF) << proc << ": x87 stack empty after the call";
    return s;
  }

  HMODULE dll = nullptr;
  int(__cdecl* recorded)(uint32_t*) = nullptr;
};

TEST_F(CallPrimitive, AreaArrivesFirstSlotLowestAndStackIsChecked) {
  struct Case {
    const char* proc;
    std::vector<uint32_t> slots;
    int stdcallFlag;
    int stackOk;
  } cases[] = {
      {"slots0", {}, 1, 1},
      {"slots0", {}, 0, 1},
      {"slots1", {0x0000FFFF}, 1, 1},
      {"slots4", {1, 0x80000000, 0xDEADBEEF, 4}, 1, 1},
      {"slots6", {1, 2, 3, 4, 5, 6}, 1, 1},
      {"slotsC", {7, 8, 9}, 0, 1},
      {"slotsC", {1, 2, 3, 4, 5, 6}, 0, 1},
      {"slots4", {1, 2, 3, 4}, 0, 0},  // a stdcall callee under the cdecl rule
      {"slots2", {1, 2, 3}, 1, 0},     // removes fewer slots than were placed
      {"slotsC", {7, 8, 9}, 1, 0},     // a cdecl callee under the stdcall rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.proc << " with " << c.slots.size() << " slots, stdcall "
                                      << c.stdcallFlag);
    uint32_t seen[KXT_MAX_SLOTS];
    ForeignCall s = call(c.proc, c.slots, c.stdcallFlag);
    EXPECT_EQ(s.stackOk, c.stackOk);
    int n = recorded(seen);
    for (size_t i = 0; i < c.slots.size() && i < static_cast<size_t>(n); ++i)
      EXPECT_EQ(seen[i], c.slots[i]) << "slot " << i;
    EXPECT_EQ(s.eax, static_cast<uint32_t>(n));
  }
}

TEST_F(CallPrimitive, ReturnsEaxAndSt0) {
  double d = -1234.5;
  uint32_t dslots[2];
  std::memcpy(dslots, &d, 8);
  ForeignCall s = call("retDouble", {dslots[0], dslots[1]}, 1);
  EXPECT_EQ(s.stackOk, 1);
  EXPECT_EQ(s.st0Valid, 1);
  EXPECT_EQ(s.st0, -1234.5);

  float f = 0.25f;
  uint32_t fslot;
  std::memcpy(&fslot, &f, 4);
  s = call("retFloatC", {fslot}, 0);
  EXPECT_EQ(s.st0Valid, 1);
  EXPECT_EQ(s.st0, 0.25);

  s = call("retInt", {0x12348765}, 1);
  EXPECT_EQ(s.eax, 0x12348765u);
  EXPECT_EQ(s.st0Valid, 0);
  EXPECT_TRUE(std::isnan(s.st0)) << "an empty ST0 reads as the indefinite value";
}

TEST_F(CallPrimitive, LeavesTheX87StackEmpty) {
  // Nine results in a row would overflow the eight x87 registers if one stayed.
  for (int i = 0; i < 9; ++i) call("retDoubleOfInt", {static_cast<uint32_t>(i)}, 1);
  ForeignCall s = call("leaveFpuJunk", {}, 1);
  EXPECT_EQ(s.st0Valid, 1);
  EXPECT_EQ(s.st0, 1.0);
  s = call("retDoubleOfInt", {10}, 1);
  EXPECT_EQ(s.st0, 2.5);
}

}  // namespace
