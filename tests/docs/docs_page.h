// Reads docs/functions.md into its entries, code groups and error table, so
// that the tests can check and run what the page states. The form of an
// entry is described on the page itself ("How to read an entry"): a
// heading "### kxName(arg, [opt])", then the items Arguments, Result,
// Errors, Notes (optional) and Example, in that order, each a line
// "- Item: ..." with its continuation lines indented by two blanks; the
// example is a fenced block under "- Example:". A section's examples may
// share a set-up: a fenced block after a paragraph starting
// "Set-up of this section's examples".
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

// One argument of an entry's heading.
struct DocArgument {
  std::string name;   // as the heading writes it
  bool optional;      // inside brackets
  std::string kind;   // int, str or any, from the Arguments item ("" if not given)
};

// One line of an example script, with where it stands on the page.
struct DocLine {
  std::string text;  // the statement, as kxrun reads it
  int pageLine;      // line number in functions.md
};

// One function entry.
struct DocEntry {
  std::string name;                  // e.g. kxGet
  int pageLine = 0;                  // line of the heading
  std::vector<DocArgument> args;     // from the heading, kinds from the Arguments item
  std::vector<std::string> items;    // item names in page order, e.g. Arguments, Result
  std::string errorsText;            // the Errors item, continuation lines joined
  std::set<int> codes;               // every code the Errors item lists, groups expanded
  std::vector<DocLine> example;      // the section's set-up, then the example's lines
  std::vector<std::string> problems; // what does not follow the form
};

// Everything the tests read from the page.
struct DocsPage {
  std::vector<DocEntry> entries;                 // in page order
  std::map<std::string, std::set<int>> groups;   // group name (without *) to its codes
  std::map<int, std::string> errorTable;         // code to message, from "All error codes"
  std::vector<std::string> problems;             // page-level problems

  const DocEntry* find(const std::string& name) const;  // by name, case-insensitively
};

// Reads the page at path; a page that cannot be read has one problem and no entries.
DocsPage readDocsPage(const std::string& path);

// A page of prose with runnable blocks (docs/guide.md): every block fenced
// by a bare ``` at the start of a line is a script, run after its
// section's set-up (a paragraph starting "Set-up of this section's
// examples" and the fenced block after it; a heading ends a section).
// Blocks fenced with a language (```sh) are shown, not run; an indented
// block of kx calls is a problem, since it would never be run.
struct DocBlock {
  int pageLine = 0;             // line of the opening fence
  std::vector<DocLine> setUp;   // the section's set-up
  std::vector<DocLine> lines;   // the block's own lines
};
struct GuidePage {
  std::vector<DocBlock> blocks;
  std::vector<std::string> problems;
};
GuidePage readGuidePage(const std::string& path);

// The codes of an Errors text: italic group names expanded, every number
// from 700 to 999 taken as a code. Unknown groups are added to problems.
std::set<int> codesOfErrorsText(const std::string& text,
                                const std::map<std::string, std::set<int>>& groups,
                                std::vector<std::string>& problems);

// Where the sources are (the page, the cases), as the build configured it.
std::string sourcePath(const std::string& relative);
