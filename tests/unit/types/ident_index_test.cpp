// Name lookups answer exactly what a scan of the table from index 0 would,
// through definitions, duplicate checks, state pops, heap re-creation and a
// table of 30,000 identifiers.
#include <string>
#include <vector>
#include "host/instance.h"
#include "host_fixture.h"
#include "types/ident.h"

namespace {

ExtenderInstance* liveInstance(KexalHost& kx) { return static_cast<ExtenderInstance*>(*kx.slot()); }

// The reference answer: the first entry from index 0 with the mask and the name.
const IdentEntry* scan(const ExtenderInstance* inst, uint32_t mask, const std::string& name) {
  for (int32_t i = 0; i < inst->identCount; ++i) {
    const IdentEntry* e = &inst->identTable[i];
    if ((e->flags & mask) && name == e->name) return e;
  }
  return nullptr;
}

const uint32_t kMasks[] = {ENTRY_TYPE, ENTRY_VARIABLE, ENTRY_TYPE | ENTRY_VARIABLE, ENTRY_FIELD,
                           ENTRY_TYPE | ENTRY_FIELD, 0};

// Every name of the table (every stride-th entry) and a few absent ones, with
// every mask: the lookup gives the scan's entry.
void expectSameAsScan(KexalHost& kx, const std::vector<std::string>& extra = {}, int stride = 1) {
  ExtenderInstance* inst = liveInstance(kx);
  std::vector<std::string> names = {"", "Int", "nope", "DWORd", "char "};
  names.insert(names.end(), extra.begin(), extra.end());
  for (int32_t i = 0; i < inst->identCount; i += stride) names.push_back(inst->identTable[i].name);
  for (const std::string& name : names)
    for (uint32_t mask : kMasks) {
      SCOPED_TRACE("name '" + name + "' mask " + std::to_string(mask));
      EXPECT_EQ(lookupIdent(inst, mask, name.c_str()), scan(inst, mask, name));
    }
}

void typedefs(KexalHost& kx, const std::vector<std::string>& names, const char* type = "int") {
  for (const std::string& n : names) EXPECT_TRUE(kx.call("kxTypeDef", {type, n}).ok()) << n;
}

void expectDefined(KexalHost& kx, const std::vector<std::pair<const char*, int>>& rows) {
  for (const auto& [name, defined] : rows) EXPECT_KX_INT(kx.call("kxIsDefined", {name}), defined) << name;
}

TEST(IdentIndex, DefinitionsFieldsAndDuplicates) {
  KexalHost kx;
  kx.heap();
  typedefs(kx, {"A", "a", "B_1"});
  // Fields share names with types freely and are outside the name space.
  ASSERT_TRUE(kx.call("kxStructDef", {"S"}).ok());
  ASSERT_TRUE(kx.call("kxFieldDef", {"int", "DWORD"}).ok());
  ASSERT_TRUE(kx.call("kxFieldDef", {"int", "A"}).ok());
  ASSERT_TRUE(kx.call("kxFieldDef", {"int", "onlyField"}).ok());
  ASSERT_TRUE(kx.call("kxStructEnd").ok());
  expectDefined(kx, {{"A", 1}, {"a", 1}, {"B_1", 1}, {"S", 1}, {"DWORD", 1}, {"onlyField", 0},
                     {"b_1", 0}, {"Dword", 0}, {"", 0}});
  for (const char* dup : {"A", "a", "S", "int", "FARPROC", "char"})
    EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", dup}), 711) << dup;
  expectSameAsScan(kx, {"onlyField", "S"});
}

TEST(IdentIndex, StatePopForgetsAndSlotsAreReused) {
  KexalHost kx;
  kx.heap();
  typedefs(kx, {"keep"});
  ASSERT_TRUE(kx.call("kxStatePush").ok());
  typedefs(kx, {"gone1", "gone2", "gone3"});
  ASSERT_TRUE(kx.call("kxStatePush").ok());
  typedefs(kx, {"inner"});
  ASSERT_TRUE(kx.call("kxStatePop").ok());
  expectDefined(kx, {{"inner", 0}, {"gone3", 1}});
  ASSERT_TRUE(kx.call("kxStatePop").ok());
  expectDefined(kx, {{"keep", 1}, {"gone1", 0}, {"gone2", 0}, {"gone3", 0}, {"inner", 0}});
  expectSameAsScan(kx, {"gone1", "gone2", "inner"});
  // The forgotten names can be defined again, in the slots they held, in
  // another order; a field in a reused slot takes no name.
  typedefs(kx, {"gone2", "gone1"});
  ASSERT_TRUE(kx.call("kxStructDef", {"T"}).ok());
  ASSERT_TRUE(kx.call("kxFieldDef", {"int", "gone3"}).ok());
  ASSERT_TRUE(kx.call("kxStructEnd").ok());
  expectDefined(kx, {{"gone1", 1}, {"gone2", 1}, {"gone3", 0}, {"T", 1}});
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", "gone1"}), 711);
  expectSameAsScan(kx, {"gone3", "inner"});
}

// A pop of a count saved before the heap was re-created never raises
// identCount, so entries written and forgotten since stay forgotten; the
// lookups agree with the scan.
TEST(IdentIndex, PopOfAnEarlierHeapNeverRaisesTheCount) {
  KexalHost kx;
  kx.heap();
  typedefs(kx, {"A1", "A2", "A3", "A4", "A5"});
  ASSERT_TRUE(kx.call("kxStatePush").ok());  // 45 entries
  ASSERT_TRUE(kx.call("kxHeapDestroy").ok());
  kx.heap();
  ASSERT_TRUE(kx.call("kxStatePush").ok());  // 40 entries
  typedefs(kx, {"X", "Y"});
  ASSERT_TRUE(kx.call("kxStatePop").ok());
  typedefs(kx, {"Y"}, "DWORD");  // slot 40, where X was
  ASSERT_TRUE(kx.call("kxStatePop").ok());
  ASSERT_EQ(kx.intOf("kxInfo", {2}), 41);
  ExtenderInstance* inst = liveInstance(kx);
  EXPECT_EQ(lookupIdent(inst, ENTRY_TYPE, "Y"), &inst->identTable[40]);
  expectDefined(kx, {{"X", 0}, {"Y", 1}, {"A1", 0}});
  expectSameAsScan(kx, {"X", "A1"});
}

TEST(IdentIndex, HeapDestroyAndCreate) {
  KexalHost kx;
  kx.heap(65536, 100);
  typedefs(kx, {"old1", "old2"});
  ASSERT_TRUE(kx.call("kxHeapDestroy").ok());
  EXPECT_KX_ERROR(kx.call("kxIsDefined", {"int"}), 709);
  kx.heap(65536, 5000);  // a larger table gets a larger index
  expectDefined(kx, {{"old1", 0}, {"old2", 0}, {"int", 1}});
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("n" + std::to_string(i));
  typedefs(kx, names);
  expectSameAsScan(kx, {"old1"}, 7);
  ASSERT_TRUE(kx.call("kxHeapDestroy").ok());
  kx.heap(65536, 100);  // and a smaller one a smaller index, filled to the end
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(kx.call("kxTypeDef", {"int", "m" + std::to_string(i)}).ok());
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", "m60"}), 712);
  expectDefined(kx, {{"n5", 0}, {"m0", 1}, {"m59", 1}, {"m60", 0}});
  expectSameAsScan(kx, {"n5", "m60"});
}

TEST(IdentIndex, ThirtyThousandIdentifiers) {
  KexalHost kx;
  kx.heap(65536, 32767);
  std::vector<std::string> names;
  for (int i = 0; i < 30000; ++i) names.push_back("t" + std::to_string(i));
  typedefs(kx, names);
  EXPECT_EQ(kx.intOf("kxInfo", {2}), 30040);
  expectDefined(kx, {{"t0", 1}, {"t29999", 1}, {"t30000", 0}, {"T29999", 0}, {"t1234", 1}});
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", "t17"}), 711);
  expectSameAsScan(kx, {"t30000"}, 997);
  // Up to the last slot; the table then refuses and lookups go on.
  for (int i = 30000; i < 32727; ++i) ASSERT_TRUE(kx.call("kxTypeDef", {"int", "t" + std::to_string(i)}).ok());
  EXPECT_KX_ERROR(kx.call("kxTypeDef", {"int", "full"}), 712);
  expectDefined(kx, {{"t32726", 1}, {"full", 0}});
  expectSameAsScan(kx, {"full"}, 1001);
}

}  // namespace
