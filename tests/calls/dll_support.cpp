// Shared set-up of the DLL-call tests.
#include "dll_support.h"

// Keeps the test DLL loaded from set-up to tear-down, so the handle text built from its module
// address stays valid through each test. defineParams builds a structure and its variable through
// the host's own functions, and the recording readers then ask the DLL itself what reached it.
void DllCallTest::SetUp() {
  kx.heap();
  dll = LoadLibraryA("kxtestdll.dll");
  ASSERT_NE(dll, nullptr);
  handle = "?" + std::to_string(reinterpret_cast<uint32_t>(dll));
}

void DllCallTest::TearDown() { FreeLibrary(dll); }

void DllCallTest::defineParams(const char* name, const std::vector<FieldSpec>& fields) {
  std::string type = std::string(name) + "_t";
  ASSERT_TRUE(kx.call("kxStructDef", {type}).ok());
  for (const FieldSpec& f : fields) ASSERT_TRUE(kx.call("kxFieldDef", {f.type, f.name}).ok()) << f.name;
  ASSERT_TRUE(kx.call("kxStructEnd").ok());
  ASSERT_TRUE(kx.call("kxDef", {type, name}).ok());
  for (const FieldSpec& f : fields) {
    // An empty text means no kxSet at all, so a field cannot be set to "" through this helper.
    if (f.value.value.typeFlags == VALUE_TEXT && f.value.text.empty()) continue;
    Outcome o = kx.call("kxSet", {std::string(name) + "." + f.name, f.value});
    ASSERT_TRUE(o.ok()) << "kxSet " << f.name << ": " << o.text;
  }
}

std::vector<uint32_t> DllCallTest::recorded() {
  auto fn = reinterpret_cast<int(__cdecl*)(uint32_t*)>(GetProcAddress(dll, "kxtRecorded"));
  uint32_t slots[KXT_MAX_SLOTS];
  int n = fn(slots);
  return std::vector<uint32_t>(slots, slots + n);
}

int DllCallTest::recordingCalls() {
  return reinterpret_cast<int(__cdecl*)()>(GetProcAddress(dll, "kxtCalls"))();
}
