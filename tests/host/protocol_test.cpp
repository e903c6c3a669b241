// The host protocol: the query, the control calls, the descriptors and the
// dispatcher's handling of numbers, instances and failures.
#include <cstring>
#include <string>
#include "base/errors.h"
#include "host_fixture.h"

namespace {

// One row of functions.def, the table the descriptors must report.
struct Row {
  int number;
  const char* name;
  int required, optional;
  uint32_t argTypes;
};
// Each KX_FUNC line of the included table expands to one Row, with #fname turning the name into
// text. The rows keep the order of the table, and the describe test relies on row i carrying
// number i.
const Row kRows[] = {
#define KX_FUNC(number, fname, req, opt, types) {number, #fname, req, opt, types},
#include "host/functions.def"
#undef KX_FUNC
};

TEST(Query, TitleVersionAndLevel) {
  KexalLibrary& lib = KexalLibrary::get();
  char title[64];
  // The filler shows which bytes a query wrote; with length 0 the first 'X' must survive.
  std::memset(title, 'X', sizeof title);
  EXPECT_EQ(lib.query(1, title, sizeof title), 31002);
  EXPECT_STREQ(title, "Kexal Extender");
  EXPECT_EQ(lib.query(1, nullptr, 10), 31002);
  // 65537 is 0x10001, whose low half is 1, so this is the title query again. Length 6 leaves room
  // for five letters and the terminator.
  EXPECT_EQ(lib.query(65537, title, 6), 31002) << "only the low 16 bits count";
  EXPECT_STREQ(title, "Kexal");
  std::memset(title, 'X', sizeof title);
  EXPECT_EQ(lib.query(1, title, 0), 31002);
  EXPECT_EQ(title[0], 'X') << "length 0 copies nothing";

  // Query 2 looks for the level 2 in the caller's list and answers -1 when it is absent, the
  // length is 0 or the list is null.
  int32_t without[] = {1, 3}, with[] = {1, 2};
  EXPECT_EQ(lib.query(2, without, 2), -1);
  EXPECT_EQ(lib.query(2, with, 2), 2);
  EXPECT_EQ(lib.query(2, with, 0), -1);
  EXPECT_EQ(lib.query(2, nullptr, 2), -1);
  EXPECT_EQ(lib.query(3, with, 2), 0);
}

TEST(Control, CreateAndDestroy) {
  KexalHost kx;
  EXPECT_NE(*kx.slot(), nullptr);
  EXPECT_EQ(kx.control(CONTROL_DESTROY), 1);
  EXPECT_EQ(*kx.slot(), nullptr);
  EXPECT_EQ(kx.control(CONTROL_DESTROY), 1) << "a second destroy does nothing";
  // Reading -1 creates the instance anew and returns the number of functions, 49, which is also
  // the loop bound of the next test.
  EXPECT_EQ(kx.control(65535), 49) << "65535 is read as -1";
  EXPECT_NE(*kx.slot(), nullptr);
}

TEST(Control, DescribeEveryRow) {
  KexalHost kx;
  for (int i = 0; i < 49; ++i) {
    unsigned char record[64];
    // The 0xCC filler makes a write beyond the end of the name visible.
    std::memset(record, 0xCC, sizeof record);
    ASSERT_EQ(kx.control(CONTROL_DESCRIBE, i, record), 1);
    FunctionDescriptor d;
    std::memcpy(&d, record, sizeof d);
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(d.functionNumber, i);
    EXPECT_EQ(row.number, i);
    EXPECT_EQ(d.descriptorKind, 2);
    EXPECT_EQ(d.reserved, 0);
    EXPECT_EQ(d.argTypes, row.argTypes);
    EXPECT_EQ(d.requiredArgs, row.required);
    EXPECT_EQ(d.optionalArgs, row.optional);
    EXPECT_EQ(d.pad[0] | d.pad[1], 0);
    EXPECT_EQ(d.nameLength, static_cast<int16_t>(std::strlen(row.name)));
    // Descriptors report names in lower case while the table has mixed case, so the expected name
    // is lowered in a copy.
    std::string lower = row.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    EXPECT_STREQ(d.name, lower.c_str());
    // The name begins at byte 22. A name of 10 letters has its terminator at byte 32, so byte 33
    // must still hold the filler.
    EXPECT_EQ(record[22 + d.nameLength + 1], 0xCC) << "nothing written past the terminator";
  }
  EXPECT_STREQ(kRows[0].name, "kxLastError") << "the shared table keeps its names";
}

TEST(Control, DescribeEdges) {
  KexalHost kx;
  FunctionDescriptor d{};
  ASSERT_EQ(kx.control(CONTROL_DESCRIBE, 48, &d), 1);
  EXPECT_STREQ(d.name, "kxdllcallc");
  EXPECT_EQ(d.nameLength, 10);
  EXPECT_EQ(d.argTypes, 0x1111u);
  EXPECT_EQ(d.requiredArgs, 4);
  EXPECT_EQ(d.optionalArgs, 0);
  // 48 is the last number; those on either side of the table return 0, yet a null record for a
  // valid number still returns 1.
  EXPECT_EQ(kx.control(CONTROL_DESCRIBE, 49, &d), 0);
  EXPECT_EQ(kx.control(CONTROL_DESCRIBE, -1, &d), 0);
  EXPECT_EQ(kx.control(CONTROL_DESCRIBE, 0, nullptr), 1);
}

TEST(Dispatch, NumbersOutsideTheTable) {
  KexalHost kx;
  EXPECT_KX_ERROR(kx.call(-4), 999);
  EXPECT_KX_ERROR(kx.call(49), 999);
  EXPECT_KX_INT(kx.call(65536 + 1, {0}), 31002) << "the high 16 bits are ignored";
  kx.control(CONTROL_DESTROY);
  // The missing instance is noticed before the number is judged: -4 gave 999 above and gives 752
  // now.
  EXPECT_KX_ERROR(kx.call(-4), 752);
  EXPECT_KX_ERROR(kx.call(1, {0}), 752);
}

TEST(Dispatch, FailureLeavesOtherFieldsAlone) {
  KexalHost kx;
  // The result record is filled beforehand, so a failing call that cleared or overwrote the number
  // fields would show up.
  HostValue initial{};
  initial.intValue = 1234;
  initial.floatValue = 2.5;
  Outcome o = kx.callWith(KexalHost::numberOf("kxHeapDestroy"), {}, initial);
  EXPECT_KX_ERROR(o, 709);
  EXPECT_EQ(o.intValue, 1234);
  EXPECT_EQ(o.floatValue, 2.5);
}

// The message of every code comes from the string resources, and a failing
// call reports it after its code.
TEST(ErrorText, EveryCodeFromResources) {
  HMODULE dll = KexalLibrary::get().module;
  char text[256];
// Each entry of errors.def becomes two checks: its code is a string resource id in the DLL, and
// the text loaded from there equals the message in the table.
#define KX_ERROR(code, name, msg)                              \
  EXPECT_GT(LoadStringA(dll, code, text, sizeof text), 0) << code; \
  EXPECT_STREQ(text, msg);
#include "base/errors.def"
#undef KX_ERROR
  KexalHost kx;
  // Without a heap kxGet fails, and the error text is the code, a colon, a blank and the message.
  EXPECT_EQ(kx.call("kxGet", {"x"}).text, "709: " + std::string(errorMessageOf(709)));
}

}  // namespace
