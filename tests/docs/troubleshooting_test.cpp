// The troubleshooting page (docs/troubleshooting.md) against the DLL and
// kxrun's page: an entry for every error code the extender has, headed by
// its message word for word, with its usual causes and the fix; and a row
// for every exit status that docs/kxrun.md lists.
#include <gtest/gtest.h>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "docs_page.h"
#include "host_fixture.h"
#include "text_lines.h"

namespace {

// One entry "### NNN: message" and the items under it.
struct CodeEntry {
  int pageLine = 0;
  std::string message;
  std::set<std::string> items;  // "Usual causes", "Fix"
};

std::map<int, CodeEntry> codeEntries(const std::vector<std::string>& lines) {
  std::map<int, CodeEntry> entries;
  CodeEntry* e = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.compare(0, 3, "## ") == 0 || l.compare(0, 4, "### ") == 0) e = nullptr;
    if (l.compare(0, 4, "### ") == 0 && l.size() > 9 && std::isdigit(static_cast<unsigned char>(l[4])) &&
        l.compare(7, 2, ": ") == 0) {
      int code = std::atoi(l.c_str() + 4);
      if (entries.count(code)) ADD_FAILURE() << "troubleshooting.md:" << i + 1 << ": a second entry of " << code;
      e = &entries[code];
      e->pageLine = static_cast<int>(i) + 1;
      e->message = l.substr(9);
      continue;
    }
    if (e && l.compare(0, 2, "- ") == 0 && l.find(':') != std::string::npos) {
      std::string rest = trim(l.substr(l.find(':') + 1));
      if (!rest.empty()) e->items.insert(l.substr(2, l.find(':') - 2));
    }
  }
  return entries;
}

// The first cells of the rows of the table under a heading.
std::set<std::string> statusRows(const std::vector<std::string>& lines, const std::string& heading) {
  std::set<std::string> rows;
  bool in = false;
  for (const std::string& l : lines) {
    if (l.compare(0, 3, "## ") == 0) in = l == heading;
    if (!in || l.compare(0, 2, "| ") != 0) continue;
    std::string first = trim(l.substr(1, l.find('|', 1) - 1));
    if (first != "status" && first.find('-') == std::string::npos) rows.insert(first);
  }
  return rows;
}

}  // namespace

TEST(Troubleshooting, EveryErrorCodeHasAnEntryWithCausesAndFix) {
  std::vector<std::string> lines;
  ASSERT_TRUE(readLines(sourcePath("docs/troubleshooting.md"), lines));
  std::map<int, CodeEntry> entries = codeEntries(lines);
  for (int code = 700; code <= 999; ++code) {
    std::string text = errorText(code);
    std::string message = text.substr(text.find(": ") + 2);
    auto it = entries.find(code);
    if (message.empty()) {
      if (it != entries.end())
        ADD_FAILURE() << "troubleshooting.md:" << it->second.pageLine << ": an entry of " << code
                      << ", which the extender does not have";
      continue;
    }
    if (it == entries.end()) {
      ADD_FAILURE() << "troubleshooting.md lacks an entry '### " << code << ": " << message
                    << "' with '- Usual causes:' and '- Fix:'";
      continue;
    }
    const CodeEntry& e = it->second;
    EXPECT_EQ(e.message, message) << "troubleshooting.md:" << e.pageLine << ": the heading of " << code
                                  << " is to hold the extender's message word for word";
    for (const char* item : {"Usual causes", "Fix"})
      EXPECT_TRUE(e.items.count(item)) << "troubleshooting.md:" << e.pageLine << ": " << code << " has no '- "
                                       << item << ": ...' item";
  }
}

TEST(Troubleshooting, EveryExitStatusOfKxrunHasARow) {
  std::vector<std::string> page, kxrun;
  ASSERT_TRUE(readLines(sourcePath("docs/troubleshooting.md"), page));
  ASSERT_TRUE(readLines(sourcePath("docs/kxrun.md"), kxrun));
  std::set<std::string> listed = statusRows(kxrun, "## Errors and exit status");
  ASSERT_FALSE(listed.empty()) << "kxrun.md has no status table under '## Errors and exit status'";
  EXPECT_EQ(statusRows(page, "## Exit statuses of kxrun"), listed)
      << "troubleshooting.md's status table is to have a row for each status of kxrun.md's, and no other";
}
