// The rows of the untouchable-memory tests: every command that reaches
// memory a script names, the scene it runs in, and the answers expected for
// memory it cannot use. Shared by the stress program (memory bad from the
// start, against the DLL) and the unit program (memory spoiled between a
// probe and its use, through the linked core's access hook).
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "guard_pages.h"
#include "seh_catch.h"
#include "stress_support.h"

namespace {

using guard::kPage;
using guard::pageWith;

constexpr int kFill = 'Z';        // every byte of the page under test
constexpr uint32_t kTextEnd = 15;  // where its text ends: a zero byte

// What a row answers for memory it cannot use.
enum Bad {
  BADPTR_TEXT,  // tolerated: "*BADPTR*:" and the page's address
  ECHO,         // tolerated: the value the script gave, argument 1
  ONE,          // tolerated: 1
  ZERO,         // tolerated: 0
  PROBE,        // either way: non-zero, and nothing for kxLastError
};

// The page under test and what reaches it.
struct Scene {
  uint32_t page;        // the page's address
  uint32_t owned;       // 64 writable bytes of the test's own
  std::string intAt;    // literal of an int at the page
};

struct Row {
  const char* name;                        // the command
  std::vector<Arg> (*args)(const Scene&);  // its arguments
  Bad bad;                                 // its answer for bad memory
  bool writes;                             // may store into the page when it can
};

const Row kRows[] = {
    {"kxGet", [](const Scene&) -> std::vector<Arg> { return {"*p"}; }, BADPTR_TEXT, false},
    {"kxSet", [](const Scene&) -> std::vector<Arg> { return {"*p", 5}; }, ECHO, true},
    {"kxGet", [](const Scene& s) -> std::vector<Arg> { return {s.intAt}; }, BADPTR_TEXT, false},
    {"kxSet", [](const Scene& s) -> std::vector<Arg> { return {s.intAt, 7}; }, ECHO, true},
    {"kxHexGet", [](const Scene& s) -> std::vector<Arg> { return {s.intAt}; }, BADPTR_TEXT, false},
    {"kxHexSet", [](const Scene& s) -> std::vector<Arg> { return {s.intAt, "0000002A"}; }, ECHO,
     true},
    {"kxStrLen", [](const Scene&) -> std::vector<Arg> { return {"cp"}; }, ZERO, false},
    {"kxStrGet", [](const Scene&) -> std::vector<Arg> { return {"cp"}; }, BADPTR_TEXT, false},
    {"kxStrSet", [](const Scene&) -> std::vector<Arg> { return {"cp", "abc"}; }, ECHO, true},
    {"kxItemize", [](const Scene&) -> std::vector<Arg> { return {"p", 2}; }, BADPTR_TEXT, false},
    {"kxStrItemize", [](const Scene&) -> std::vector<Arg> { return {"sp", 1, ","}; }, BADPTR_TEXT,
     false},
    {"kxMemCopy", [](const Scene& s) -> std::vector<Arg> { return {s.page, s.owned, 16}; }, ONE,
     true},
    {"kxMemCopy", [](const Scene& s) -> std::vector<Arg> { return {s.owned, s.page, 16}; }, ONE,
     false},
    {"kxMemFill", [](const Scene& s) -> std::vector<Arg> { return {s.page, 16, 0x55}; }, ONE,
     true},
    {"kxIsBadReadPtr", [](const Scene& s) -> std::vector<Arg> { return {s.page, 16}; }, PROBE,
     false},
    {"kxIsBadWritePtr", [](const Scene& s) -> std::vector<Arg> { return {s.page, 16}; }, PROBE,
     false},
    {"kxIsBadStringPtr", [](const Scene& s) -> std::vector<Arg> { return {s.page, 16}; }, PROBE,
     false},
};

// Sets the page's bytes afresh (the text and its end) and gives it protect.
void resetPage(uint32_t page, DWORD protect) {
  DWORD old;
  VirtualProtect(reinterpret_cast<void*>(page), kPage, PAGE_READWRITE, &old);
  std::memset(reinterpret_cast<void*>(page), kFill, kPage);
  reinterpret_cast<char*>(page)[kTextEnd] = '\0';
  VirtualProtect(reinterpret_cast<void*>(page), kPage, protect, &old);
}

// Whether the committed page still holds what resetPage put there; its
// protection is set back as it was found.
bool pageUnchanged(uint32_t page) {
  MEMORY_BASIC_INFORMATION m = guard::regionOf(page);
  if (m.State != MEM_COMMIT) return true;
  DWORD old;
  VirtualProtect(reinterpret_cast<void*>(page), kPage, PAGE_READWRITE, &old);
  const auto* bytes = reinterpret_cast<const uint8_t*>(page);
  bool same = true;
  for (uint32_t i = 0; i < kPage; ++i)
    same = same && bytes[i] == (i == kTextEnd ? 0 : kFill);
  VirtualProtect(reinterpret_cast<void*>(page), kPage, m.Protect, &old);
  return same;
}

// Defines the variables that lead to the page: p, cp and sp[0] point there.
Scene buildScene(KexalHost& kx, uint32_t page, uint32_t owned) {
  kx.heap();
  int at = static_cast<int>(page);
  for (const auto& def : std::vector<std::vector<Arg>>{
           {"LPINT", "p", at}, {"LPSTR", "cp", at}, {"LPSTR[1]", "sp"}})
    EXPECT_TRUE(kx.call("kxDef", def).ok());
  EXPECT_TRUE(kx.call("kxSet", {"sp[0]", at}).ok());
  return Scene{page, owned, literalOf(page, handleOf(kx, "int"))};
}

// One call made as a host makes it, under a handler standing for the host's.
struct Attempt {
  KexalHost* kx;
  const char* name;
  std::vector<Arg> args;
  Outcome outcome;
};

void runAttempt(void* p) {
  auto* a = static_cast<Attempt*>(p);
  a->outcome = a->kx->call(a->name, a->args);
}

// Runs the row; false (with a failure) when an exception reached the host.
bool attempt(KexalHost& kx, const Row& row, const Scene& scene, Outcome* out) {
  Attempt a{&kx, row.name, row.args(scene), {}};
  DWORD raised = runCatching(runAttempt, &a);
  EXPECT_EQ(raised, 0u) << "exception 0x" << std::hex << raised << " reached the host";
  *out = a.outcome;
  return raised == 0;
}

// Checks the answer for memory that could not be used.
void expectBadAnswer(KexalHost& kx, const Row& row, const Scene& scene, const Outcome& o,
                     bool tolerate) {
  int32_t lastError = kx.intOf("kxLastError");
  if (row.bad == PROBE) {
    EXPECT_TRUE(o.ok() && o.typeFlags == VALUE_INT && o.intValue != 0) << o.text;
    EXPECT_EQ(lastError, 0);
    return;
  }
  if (!tolerate) {
    EXPECT_EQ(o.errorCode(), 713) << o.text;
    EXPECT_EQ(lastError, 0) << "a failure leaves nothing for kxLastError";
    return;
  }
  EXPECT_EQ(lastError, 713) << o.text;
  std::string badText = "*BADPTR*:" + std::to_string(scene.page);
  const Arg given = row.args(scene)[1 % row.args(scene).size()];
  switch (row.bad) {
    case BADPTR_TEXT: EXPECT_KX_TEXT(o, badText); break;
    case ECHO:
      if (given.value.typeFlags == VALUE_INT) EXPECT_KX_INT(o, given.value.intValue);
      else EXPECT_KX_TEXT(o, given.text);
      break;
    case ONE: EXPECT_KX_INT(o, 1); break;
    case ZERO: EXPECT_KX_INT(o, 0); break;
    case PROBE: break;
  }
}

}  // namespace
