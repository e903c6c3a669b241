// The function reference (docs/functions.md) against the DLL: every entry
// in the one form and matching the function table, every listed code in
// the error table, every example run through kxrun, and every listed code
// provoked by the cases of tests/docs/cases.kx; and every block of the
// guide (docs/guide.md) and of the README run. A message names the page
// line or the cases.kx line to mend.
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "case_file.h"
#include "docs_page.h"
#include "host_fixture.h"
#include "script_runs.h"
#include "text_lines.h"

namespace {

// Checks the function reference against the running extender. The page is read once, on first use,
// and shared by the tests as a constant. One group of tests compares it with the function table
// and the error texts; the others turn its examples and the case table into scripts, run them in
// one batch and read the printed output back. Results are matched to their source by index, and
// line numbers in script messages are translated to lines of the page or the case table, so a
// failure points at the text to edit.
const DocsPage& page() {
  static const DocsPage p = readDocsPage(sourcePath("docs/functions.md"));
  return p;
}

std::string where(const DocEntry& e) {
  return "functions.md:" + std::to_string(e.pageLine) + ": " + e.name + ": ";
}

// The function table as the host reads it, through control call -2.
std::vector<FunctionDescriptor> functionTable() {
  KexalHost kx;
  std::vector<FunctionDescriptor> rows;
  for (int i = 0;; ++i) {
    FunctionDescriptor d{};
    // The table's length is not asked for: rows are read from index 0 until the host answers
    // something other than 1.
    if (kx.control(CONTROL_DESCRIBE, i, &d) != 1) break;
    rows.push_back(d);
  }
  return rows;
}

const char* kindOf(uint32_t argTypes, int i) {
  // Each argument's type takes four bits, the first argument lowest, so argument 2 is read by
  // shifting right by 8. A 32-bit value has room for eight arguments.
  switch ((argTypes >> (4 * i)) & 0xF) {
    case ARG_INT: return "int";
    case ARG_STR: return "str";
    case ARG_ANY: return "any";
  }
  return "?";
}

// The text after "; prints " in an example line, when it states one.
bool statedPrint(const std::string& line, std::string* text) {
  size_t at = line.find("; prints ");
  if (at == std::string::npos) return false;
  *text = line.substr(at + 9);
  return true;
}

// The page line of a kxrun message "file:LINE: ..." about a script whose
// lines came from the given page lines.
std::string atLine(const std::string& err, const std::vector<int>& lines, const char* file) {
  // Searching for ".kx:" rather than the first colon keeps a drive letter in a path from being
  // taken for the separator. For "cases_3.kx:12: text" n becomes 12, the rest is " text", and the
  // result names lines[11], since script lines count from 1.
  size_t colon = err.find(".kx:");
  if (colon == std::string::npos) return err;
  int n = std::atoi(err.c_str() + colon + 4);
  std::string rest = err.substr(err.find(':', colon + 4) + 1);
  // A number outside the script cannot be mapped, so the message is passed on unchanged.
  if (n < 1 || n > static_cast<int>(lines.size())) return err;
  return std::string(file) + ":" + std::to_string(lines[n - 1]) + ":" + rest;
}

// Checks one run of a page's example against what its lines state: it
// ends with status 0 and nothing on standard error, and prints, line by
// line, what the "; prints" comments say. `what` opens every message.
void checkExampleRun(const std::vector<DocLine>& example, const ScriptRun& r, const std::string& what,
                     const char* file) {
  std::vector<int> lines;
  std::vector<std::string> stated;
  for (const DocLine& l : example) {
    lines.push_back(l.pageLine);
    std::string text;
    if (statedPrint(l.text, &text))
      stated.push_back(text);
    else if (l.text.find("Print(") != std::string::npos)
      ADD_FAILURE() << file << ":" << l.pageLine << ": a Print line of an example states what it prints ('; prints ...')";
  }
  EXPECT_EQ(r.status, 0) << what << "the example fails: " << atLine(r.err, lines, file);
  EXPECT_EQ(r.err, "") << what << "the example reports: " << atLine(r.err, lines, file);
  EXPECT_EQ(linesOf(r.out), stated) << what << "the example prints otherwise than it states";
}

}  // namespace

TEST(DocsPage, EveryEntryHasTheOneForm) {
  const DocsPage& p = page();
  for (const std::string& problem : p.problems) ADD_FAILURE() << "functions.md: " << problem;
  // Without this, a page with no entries would pass, as the loop below would have nothing to
  // check.
  ASSERT_FALSE(p.entries.empty());
  for (const DocEntry& e : p.entries)
    for (const std::string& problem : e.problems) ADD_FAILURE() << where(e) << problem;
}

TEST(DocsPage, EntriesMatchTheFunctionTable) {
  const DocsPage& p = page();
  std::vector<FunctionDescriptor> table = functionTable();
  // The count is fixed on purpose of comparison: adding or removing a function in the extender
  // makes this fail until the number here is changed too.
  ASSERT_EQ(table.size(), 49u);
  std::set<std::string> described;
  for (const FunctionDescriptor& d : table) {
    const DocEntry* e = p.find(d.name);
    if (!e) {
      ADD_FAILURE() << "functions.md has no entry for " << d.name;
      continue;
    }
    // Stores the page's spelling, not the table's. The lookup ignores case, while the set compared
    // with the page's names below does not.
    described.insert(e->name);
    int required = 0, optional = 0;
    for (const DocArgument& a : e->args) (a.optional ? optional : required)++;
    EXPECT_EQ(required, d.requiredArgs) << where(*e) << "required arguments in the heading";
    EXPECT_EQ(optional, d.optionalArgs) << where(*e) << "optional arguments in the heading";
    for (size_t i = 0; i < e->args.size(); ++i)
      EXPECT_EQ(e->args[i].kind, kindOf(d.argTypes, static_cast<int>(i)))
          << where(*e) << "the kind of `" << e->args[i].name << "` in Arguments";
  }
  for (const DocEntry& e : p.entries)
    EXPECT_TRUE(described.count(e.name)) << where(e) << "names no function of the extender (or twice)";
}

TEST(DocsPage, ListedCodesAreInTheErrorTable) {
  const DocsPage& p = page();
  ASSERT_FALSE(p.errorTable.empty()) << "functions.md has no table under '## All error codes'";
  for (const DocEntry& e : p.entries)
    for (int code : e.codes)
      EXPECT_TRUE(p.errorTable.count(code))
          << where(e) << "lists " << code << ", which the error table at the end does not have";
  // The table itself: exactly the extender's codes, each with its message
  // word for word (a note in parentheses may follow).
  for (int code = 700; code <= 999; ++code) {
    // Only the part after ": " is the message. An empty one marks a number that the extender does
    // not use, and the page must then have no row for it.
    std::string text = errorText(code);
    std::string message = text.substr(text.find(": ") + 2);
    auto row = p.errorTable.find(code);
    if (message.empty()) {
      EXPECT_TRUE(row == p.errorTable.end()) << "functions.md: the error table has " << code
                                             << ", which the extender does not have";
      continue;
    }
    if (row == p.errorTable.end()) {
      ADD_FAILURE() << "functions.md: the error table lacks " << code << " (" << message << ")";
      continue;
    }
    // The two extra characters are the " (" that opens a note. For a message of 7 characters, the
    // first 9 of the row are compared, so other text after the message is refused.
    bool same = row->second == message || row->second.compare(0, message.size() + 2, message + " (") == 0;
    EXPECT_TRUE(same) << "functions.md: the message of " << code << " is '" << row->second
                      << "', the extender's is '" << message << "'";
  }
}

TEST(DocsPage, ExamplesRunAndPrintWhatTheyState) {
  const DocsPage& p = page();
  std::vector<ScriptRun> runs;
  std::vector<const DocEntry*> of;
  for (const DocEntry& e : p.entries) {
    if (e.example.empty()) continue;
    ScriptRun run;
    run.name = "example_" + std::to_string(runs.size());
    for (const DocLine& l : e.example) run.text += l.text + "\n";
    runs.push_back(run);
    of.push_back(&e);
  }
  runScripts(runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    const DocEntry& e = *of[i];
    bool calls = false;
    for (const DocLine& l : e.example) calls = calls || l.text.find(e.name + "(") != std::string::npos;
    EXPECT_TRUE(calls) << where(e) << "the example does not call " << e.name;
    checkExampleRun(e.example, runs[i], where(e), "functions.md");
  }
}

// The blocks of the guide and of the README, each after its section's
// set-up, in a fresh kxrun.
TEST(DocsGuide, EveryBlockRunsAndPrintsWhatItStates) {
  std::vector<ScriptRun> runs;
  std::vector<std::vector<DocLine>> scripts;
  std::vector<std::string> wheres;
  for (const char* file : {"docs/guide.md", "README.md"}) {
    std::string name = std::string(file).substr(std::string(file).rfind('/') + 1);
    GuidePage page = readGuidePage(sourcePath(file));
    for (const std::string& problem : page.problems) ADD_FAILURE() << name << ": " << problem;
    EXPECT_FALSE(page.blocks.empty()) << name << " has no block to run";
    for (const DocBlock& b : page.blocks) {
      std::vector<DocLine> script = b.setUp;
      script.insert(script.end(), b.lines.begin(), b.lines.end());
      ScriptRun run;
      run.name = "block_" + std::to_string(runs.size());
      for (const DocLine& l : script) run.text += l.text + "\n";
      runs.push_back(run);
      scripts.push_back(script);
      wheres.push_back(name + ":" + std::to_string(b.pageLine));
    }
  }
  runScripts(runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    std::string file = wheres[i].substr(0, wheres[i].find(':'));
    checkExampleRun(scripts[i], runs[i], wheres[i] + ": ", file.c_str());
  }
}

// Every case answers its code, every listed code has a case, and no
// variant of a sweep answers a code that its function's entry leaves out.
TEST(DocsCases, EveryListedCodeIsProvokedAndNoOtherIsAnswered) {
  const DocsPage& p = page();
  CaseFile cases = readCaseFile(sourcePath("tests/docs/cases.kx"));
  for (const std::string& problem : cases.problems) ADD_FAILURE() << problem;

  // What each case expects must be what the function's entry lists.
  std::map<std::string, std::set<int>> covered;  // function to the codes its cases provoke
  for (const CaseScript& s : cases.scripts)
    for (const DocCase& c : s.cases) {
      const DocEntry* e = p.find(c.function);
      if (!e) {
        ADD_FAILURE() << "cases.kx:" << c.fileLine << ": " << c.function << " has no entry in functions.md";
        continue;
      }
      // A variant has no expected code, so it needs an entry for its function but does not count
      // as covering any listed code.
      if (c.code == 0) continue;  // a sweep's variant
      EXPECT_TRUE(e->codes.count(c.code)) << "cases.kx:" << c.fileLine << ": " << e->name << " is to answer "
                                          << c.code << ", which its entry (functions.md:" << e->pageLine
                                          << ") does not list";
      // Filed under the entry's own spelling, as cases may write the name in another letter case
      // and the search for uncovered codes uses e.name.
      covered[e->name].insert(c.code);
    }
  for (const Exemption& x : cases.exemptions) {
    const DocEntry* e = p.find(x.function);
    if (!e || !e->codes.count(x.code)) {
      ADD_FAILURE() << "cases.kx:" << x.fileLine << ": " << x.function << " does not list " << x.code
                    << ", so there is nothing to exempt";
      continue;
    }
    // An exemption counts as coverage, but only for a code the entry really lists; one that is out
    // of date has been reported above.
    covered[e->name].insert(x.code);
  }
  for (const DocEntry& e : p.entries)
    for (int code : e.codes)
      if (!covered[e.name].count(code))
        ADD_FAILURE() << where(e) << "lists " << code
                      << ", and no case of tests/docs/cases.kx provokes it: add one (through a group's "
                         "template when the code comes from a group), or a line 'not provoked: "
                      << e.name << " " << code << ": why'";

  // Run them: each case prints "@case i <code>" after its set-up.
  std::vector<ScriptRun> runs;
  for (const CaseScript& s : cases.scripts) {
    ScriptRun run;
    // The running number gives each script a different name, even when several come from the same
    // block.
    run.name = "cases_" + std::to_string(runs.size());
    run.text = s.text;
    runs.push_back(run);
  }
  runScripts(runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    const CaseScript& s = cases.scripts[i];
    const ScriptRun& r = runs[i];
    // Keyed by the case's index within its script. "@case 3 758" gives answered[3] = 758: the
    // index follows the 6-character prefix and the code follows the last blank. Other output, such
    // as that of set-up lines, is ignored.
    std::map<size_t, int> answered;
    for (const std::string& line : linesOf(r.out)) {
      if (line.compare(0, 6, "@case ") != 0) continue;
      size_t index = std::strtoul(line.c_str() + 6, nullptr, 10);
      answered[index] = std::atoi(line.c_str() + line.rfind(' ') + 1);
    }
    // A stopped script is reported once here. Its cases that printed nothing are passed over
    // below, so one broken set-up line does not produce a failure for each of them.
    if (r.status != 0 || !r.err.empty())
      ADD_FAILURE() << "cases.kx: the block '" << s.title << "' stops: " << atLine(r.err, s.fileLines, "cases.kx")
                    << " (status " << r.status << ")";
    for (size_t c = 0; c < s.cases.size(); ++c) {
      const DocCase& dc = s.cases[c];
      auto got = answered.find(c);
      if (got == answered.end()) continue;  // the block stopped before it
      const DocEntry* e = p.find(dc.function);
      bool listed = e && e->codes.count(got->second);
      // An ordinary case must give exactly its code. A variant passes with success or any code its
      // entry lists: if the entry lists 708 only, then 0 and 708 pass and 758 fails.
      if (got->second == dc.code || (dc.code == 0 && (listed || got->second == 0))) continue;
      if (dc.code == 0) {
        ADD_FAILURE() << "cases.kx:" << dc.fileLine << ": " << dc.statement << " answers " << got->second
                      << ", a code its entry in functions.md does not list";
        continue;
      }
      // Reached only by ordinary cases. The closing remark appears when the answer is an error the
      // entry does not list, which shows that the page may need the change rather than the case.
      ADD_FAILURE() << "cases.kx:" << dc.fileLine << ": " << dc.statement << " answers "
                    << (got->second == 0 ? std::string("success") : std::to_string(got->second))
                    << ", not " << dc.code
                    << (got->second != 0 && !listed ? " - a code its entry in functions.md does not list" : "");
    }
  }
}
