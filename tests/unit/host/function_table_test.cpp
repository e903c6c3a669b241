// The dispatcher's own table and error text, called directly: the
// terminator row, and the text of a code without a message.
#include <gtest/gtest.h>
#include <cstring>
#include "host/dispatch.h"
#include "host_fixture.h"

namespace {

TEST(FunctionTable, RowsAndTerminator) {
  EXPECT_STREQ(kFunctionTable[0].name, "kxLastError");
  EXPECT_STREQ(kFunctionTable[KX_FUNCTION_COUNT - 1].name, "kxDllCallC");
  const FunctionDescriptor& end = kFunctionTable[KX_FUNCTION_COUNT];
  EXPECT_EQ(end.functionNumber, -1);
  EXPECT_EQ(end.descriptorKind | end.argTypes | end.reserved | end.requiredArgs | end.optionalArgs |
                end.nameLength,
            0);
  EXPECT_STREQ(end.name, "");
}

TEST(ErrorText, CodeAndMessage) {
  KexalLibrary::get();  // the program's own string table, as the DLL's would be
  char text[MESSAGE_BUFFER_SIZE];
  formatErrorText(709, text);
  EXPECT_STREQ(text, "709: The heap has not been allocated");
  formatErrorText(731, text);
  EXPECT_STREQ(text, "731: ") << "a code without a message";
}

}  // namespace
