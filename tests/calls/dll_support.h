// Shared set-up of the DLL-call tests: a test host with a heap, the test
// DLL held open for "?" handles, and structure definitions in one line.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "host_fixture.h"
#include "../testdll/slots.h"

// One field of a structure to define, with the value it is set to (a
// blank value leaves it as the heap has it).
struct FieldSpec {
  const char* type;  // type text
  const char* name;  // field name
  Arg value = "";    // given to kxSet, unless the empty text
};

class DllCallTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Defines structure type <name>_t with the fields and a variable <name>
  // of it, and sets each field that has a value.
  void defineParams(const char* name, const std::vector<FieldSpec>& fields);
  // Slots that the test DLL's last recording procedure received.
  std::vector<uint32_t> recorded();
  // Recording calls made so far.
  int recordingCalls();

  KexalHost kx;
  HMODULE dll = nullptr;  // the test DLL, held open
  std::string handle;     // "?<dll>"
};
