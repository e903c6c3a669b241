// The reader of docs/functions.md behind docs_page.h.
#include "docs_page.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include "text_lines.h"

namespace {

// Turns the Markdown reference into entries that tests can check, collecting departures from the
// expected form as problem texts instead of stopping. readDocsPage goes over the lines twice:
// first for the code groups and the error table, then for the entries, whose error codes need
// those groups. During the second pass the current entry and item are held as pointers, and an
// entry is completed when the next heading or the end of the page is reached. The helpers above it
// each parse one piece: a table row, a heading, an Arguments item or a fenced block.
bool startsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The cells of a table row "| a | b | c |".
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  // Starts behind the leading bar, and each later bar closes a cell. Text after the last bar is
  // dropped, so a row must end with one.
  size_t start = 1;
  for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
    out.push_back(trim(row.substr(start, bar - start)));
  return out;
}

// Heading arguments: names in order, optional when inside brackets.
std::vector<DocArgument> headingArguments(const std::string& list) {
  std::vector<DocArgument> args;
  // The depth of open brackets marks an argument optional, so in "name, [size, [flags]]" both size
  // and flags are optional and name is not.
  int depth = 0;
  for (size_t i = 0; i < list.size();) {
    char c = list[i];
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (isNameChar(c)) {
      size_t j = i;
      while (j < list.size() && isNameChar(list[j])) ++j;
      args.push_back({list.substr(i, j - i), depth > 0, ""});
      i = j;
    } else {
      ++i;
    }
  }
  return args;
}

// Gives the arguments their kinds from an Arguments item: parts separated
// by "; ", each opening with one or more `name`s (", " between them) and
// the kind in italics, e.g. "`count` *int*, ..." or "`x`, `y` *int*".
void readArgumentKinds(const std::string& text, DocEntry& e) {
  std::string body = trim(text);
  if (body == "none.") {
    if (!e.args.empty()) e.problems.push_back("Arguments says none, the heading has arguments");
    return;
  }
  std::vector<std::pair<std::string, std::string>> named;  // name, kind
  // In "`x`, `y` *int*; `s` *str*" the first part gives x and y the kind int and the second gives
  // s the kind str. As "; " separates the parts, a description must not contain it: the text after
  // it would be reported as a part without a name.
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find("; ", start);
    std::string part = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? body.size() : end + 2;
    std::vector<std::string> names;
    size_t p = 0;
    while (p < part.size() && part[p] == '`') {
      size_t close = part.find('`', p + 1);
      if (close == std::string::npos) break;
      names.push_back(part.substr(p + 1, close - p - 1));
      p = close + 1;
      // Steps over ", " only when another backquoted name follows. Otherwise p stays right behind
      // the last name, where the kind has to begin.
      if (part.compare(p, 2, ", ") == 0 && p + 2 < part.size() && part[p + 2] == '`') p += 2;
    }
    std::string kind;
    if (!names.empty() && part.compare(p, 2, " *") == 0) {
      size_t close = part.find('*', p + 2);
      if (close != std::string::npos) kind = part.substr(p + 2, close - p - 2);
    }
    if (names.empty() || (kind != "int" && kind != "str" && kind != "any")) {
      e.problems.push_back("Arguments part '" + part + "' does not start with `name` *int|str|any*");
      continue;
    }
    for (const std::string& n : names) named.push_back({n, kind});
  }
  // The pairing below goes by position, so differing counts end here with one problem and the
  // kinds stay empty.
  if (named.size() != e.args.size()) {
    e.problems.push_back("Arguments names " + std::to_string(named.size()) + " arguments, the heading " +
                         std::to_string(e.args.size()));
    return;
  }
  for (size_t i = 0; i < named.size(); ++i) {
    if (named[i].first != e.args[i].name)
      e.problems.push_back("Arguments names `" + named[i].first + "` where the heading has `" +
                           e.args[i].name + "`");
    // The kind is stored even when the names differ, so a misspelt name does not cause a second
    // report about a missing kind.
    e.args[i].kind = named[i].second;
  }
}

// A fenced block from line i (the fence) on, every line with `indent`
// blanks first; i ends after the closing fence. False when unclosed.
bool readFence(const std::vector<std::string>& lines, size_t& i, const std::string& indent,
               std::vector<DocLine>& out) {
  for (++i; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l == indent + "```") {
      ++i;
      return true;
    }
    // A line without the indent, such as a blank one, is kept trimmed rather than dropped, and
    // each kept line carries its own page number, counted from 1.
    std::string text = startsWith(l, indent.c_str()) ? l.substr(indent.size()) : trim(l);
    out.push_back({text, static_cast<int>(i) + 1});
  }
  return false;
}

const char* const kItemOrder[] = {"Arguments", "Result", "Errors", "Notes", "Example"};

// Checks that the items are the known ones, in order, the optional Notes aside.
void checkItemOrder(DocEntry& e) {
  std::vector<std::string> want;
  for (const char* item : kItemOrder)
    if (std::strcmp(item, "Notes") != 0 || std::find(e.items.begin(), e.items.end(), "Notes") != e.items.end())
      want.push_back(item);
  // Comparing the whole lists catches missing, repeated, unknown and misplaced items in one test.
  // Notes is expected once, and only if the entry has it.
  if (e.items != want) {
    std::string got;
    for (const std::string& s : e.items) got += (got.empty() ? "" : ", ") + s;
    e.problems.push_back("items are [" + got +
                         "]; an entry has Arguments, Result, Errors, Notes (optional), Example, in that order");
  }
}

}  // namespace

std::set<int> codesOfErrorsText(const std::string& text,
                                const std::map<std::string, std::set<int>>& groups,
                                std::vector<std::string>& problems) {
  std::set<int> codes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '*') {
      size_t close = text.find('*', i + 1);
      if (close == std::string::npos) break;
      std::string group = text.substr(i + 1, close - i - 1);
      auto it = groups.find(group);
      if (it == groups.end())
        problems.push_back("Errors names *" + group + "*, which is no group");
      else
        codes.insert(it->second.begin(), it->second.end());
      i = close;
    } else if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      // The whole word is taken before it is judged, so "7580" is not read as 758. Three digits
      // cannot exceed 999, so only the lower bound of 700 needs a test.
      size_t j = i;
      while (j < text.size() && isNameChar(text[j])) ++j;
      std::string word = text.substr(i, j - i);
      if (word.size() == 3 && std::isdigit(static_cast<unsigned char>(word[1])) &&
          std::isdigit(static_cast<unsigned char>(word[2]))) {
        int n = std::stoi(word);
        if (n >= 700) codes.insert(n);
      }
      i = j - 1;
    }
  }
  return codes;
}

// Returns a pointer into entries, or null when no name matches. The pointer holds only as long as
// the vector is not changed.
const DocEntry* DocsPage::find(const std::string& name) const {
  for (const DocEntry& e : entries)
    if (lower(e.name) == lower(name)) return &e;
  return nullptr;
}

DocsPage readDocsPage(const std::string& path) {
  DocsPage page;
  std::vector<std::string> lines;
  if (!readLines(path, lines)) {
    page.problems.push_back("cannot read " + path);
    return page;
  }

  // Groups and the error table first: entries expand groups as they are read.
  bool inErrorTable = false;
  for (const std::string& l : lines) {
    // The flag goes off again at the next "## " heading, so two-column tables in other sections do
    // not enter the error table. Group rows are recognised in any section.
    if (startsWith(l, "## ")) inErrorTable = l == "## All error codes";
    if (!startsWith(l, "| ")) continue;
    std::vector<std::string> c = cells(l);
    if (c.size() == 3 && c[0].size() > 2 && c[0].front() == '*' && c[0].back() == '*') {
      // Group rows are read with no groups known, so a group is made of plain numbers and cannot
      // include another group. Complaints about starred names go to a list that is thrown away.
      std::vector<std::string> none;
      page.groups[c[0].substr(1, c[0].size() - 2)] = codesOfErrorsText(c[1], {}, none);
    } else if (inErrorTable && c.size() == 2 && c[0].size() == 3 && std::isdigit(static_cast<unsigned char>(c[0][0]))) {
      page.errorTable[std::stoi(c[0])] = c[1];
    }
  }

  std::vector<DocLine> sectionSetUp;
  DocEntry* e = nullptr;
  std::string* item = nullptr;  // text of the item being read
  // Completes the open entry, if there is one. Its codes are worked out here because the Errors
  // text may run over several lines and is whole only by now.
  auto finish = [&] {
    if (!e) return;
    checkItemOrder(*e);
    e->codes = codesOfErrorsText(e->errorsText, page.groups, e->problems);
    e = nullptr;
    item = nullptr;
  };
  std::string argumentsText;
  for (size_t i = 0; i < lines.size();) {
    const std::string& l = lines[i];
    if (startsWith(l, "## ")) {
      finish();
      sectionSetUp.clear();
      ++i;
      continue;
    }
    if (startsWith(l, "### ")) {
      finish();
      page.entries.push_back({});
      // Adding an entry can move the earlier ones in memory, so a pointer to one must not outlive
      // the push. finish() has already cleared both e and item by this point.
      e = &page.entries.back();
      e->pageLine = static_cast<int>(i) + 1;
      std::string heading = l.substr(4);
      size_t open = heading.find('('), close = heading.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close != heading.size() - 1) {
        e->name = heading;
        e->problems.push_back("heading is not of the form name(arguments)");
      } else {
        e->name = heading.substr(0, open);
        e->args = headingArguments(heading.substr(open + 1, close - open - 1));
      }
      ++i;
      continue;
    }
    // No entry is open between a section heading and its first function heading, and that is where
    // the shared set-up block is looked for.
    if (!e) {
      if (startsWith(l, "Set-up of this section's examples")) {
        while (i < lines.size() && lines[i] != "```") ++i;
        if (!readFence(lines, i, "", sectionSetUp))
          page.problems.push_back("the set-up block of line " + std::to_string(i) + " is not closed");
        continue;
      }
      ++i;
      continue;
    }
    if (startsWith(l, "- ") && l.find(':') != std::string::npos) {
      std::string name = l.substr(2, l.find(':') - 2);
      std::string rest = trim(l.substr(l.find(':') + 1));
      e->items.push_back(name);
      item = nullptr;
      if (name == "Arguments") {
        argumentsText = rest;
        // Points item at the text that continuation lines are to extend. For items whose text is
        // not kept, it stays null and their continuation lines are skipped.
        item = &argumentsText;
      } else if (name == "Errors") {
        e->errorsText = rest;
        item = &e->errorsText;
      } else if (name == "Example") {
        ++i;
        if (!rest.empty() || i >= lines.size() || lines[i] != "  ```") {
          e->problems.push_back("Example is not followed by a fenced block indented by two blanks");
          continue;
        }
        // The set-up is copied in front of the example's own lines, so each example runs by itself
        // and its set-up lines keep their page numbers.
        e->example = sectionSetUp;
        if (!readFence(lines, i, "  ", e->example)) e->problems.push_back("the example's block is not closed");
        continue;
      }
      ++i;
      // Continuation lines of this item.
      while (i < lines.size() && startsWith(lines[i], "  ") && !startsWith(lines[i], "  ```")) {
        if (item) *item += " " + trim(lines[i]);
        ++i;
      }
      // Has to wait until the continuation lines are joined, as a list of arguments may span
      // several lines.
      if (name == "Arguments") readArgumentKinds(argumentsText, *e);
      continue;
    }
    // Free text is allowed between the heading and the first item. After that, a line that belongs
    // to no item is reported.
    if (!e->items.empty() && !trim(l).empty() && l != "```")
      e->problems.push_back("line " + std::to_string(i + 1) + " is no item: '" + l + "'");
    ++i;
  }
  finish();
  return page;
}

GuidePage readGuidePage(const std::string& path) {
  GuidePage page;
  std::vector<std::string> lines;
  if (!readLines(path, lines)) {
    page.problems.push_back("cannot read " + path);
    return page;
  }
  std::vector<DocLine> setUp;
  bool setUpNext = false;
  bool blankBefore = true;
  for (size_t i = 0; i < lines.size();) {
    const std::string& l = lines[i];
    if (startsWith(l, "#")) {
      setUp.clear();
      setUpNext = false;
    } else if (startsWith(l, "Set-up of this section's examples")) {
      setUpNext = true;
    } else if (l == "```") {
      DocBlock block;
      block.pageLine = static_cast<int>(i) + 1;
      if (!readFence(lines, i, "", block.lines)) {
        page.problems.push_back("the block of line " + std::to_string(block.pageLine) + " is not closed");
        break;
      }
      if (setUpNext) {
        setUp = block.lines;
        setUpNext = false;
      } else {
        block.setUp = setUp;
        page.blocks.push_back(block);
      }
      blankBefore = false;
      continue;
    } else if (startsWith(l, "```")) {
      std::vector<DocLine> shown;
      if (!readFence(lines, i, "", shown)) break;
      continue;
    } else if (blankBefore && startsWith(l, "    kx")) {
      page.problems.push_back("line " + std::to_string(i + 1) +
                              ": an indented block of kx calls is never run; fence it with ``` and its set-up");
    }
    blankBefore = trim(l).empty();
    ++i;
  }
  return page;
}

std::string sourcePath(const std::string& relative) {
  return std::string(KX_SOURCE_DIR) + "/" + relative;
}
