// The reader of cases.kx behind case_file.h.
#include "case_file.h"
#include <cctype>
#include <cstring>
#include "text_lines.h"

namespace {

// "CODE: rest" with a code of three digits; false for any other line.
bool caseLine(const std::string& line, int* code, std::string* rest) {
  if (line.size() < 5 || line[3] != ':' || line[4] != ' ') return false;
  for (int i = 0; i < 3; ++i)
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  *code = std::stoi(line.substr(0, 3));
  *rest = trim(line.substr(5));
  return true;
}

// One block as written: its title, and its lines with their numbers.
struct Block {
  std::string title;
  int fileLine;
  std::vector<std::pair<std::string, int>> lines;
};

// Builds the script of a block; with a template, case texts fill its "@".
void buildScript(const Block& b, const std::string& templ, CaseFile& file) {
  CaseScript s;
  s.title = templ.empty() ? b.title : b.title + " with " + templ;
  auto add = [&](const std::string& text, int fileLine) {
    s.text += text + "\n";
    s.fileLines.push_back(fileLine);
  };
  add("; " + s.title, b.fileLine);
  for (const auto& [line, number] : b.lines) {
    int code;
    std::string rest;
    if (caseLine(line, &code, &rest)) {
      std::string statement = rest;
      if (!templ.empty()) {
        statement = templ;
        statement.replace(statement.find('@'), 1, rest);
      }
      std::string fn = calledFunction(statement);
      if (fn.empty()) {
        file.problems.push_back("cases.kx:" + std::to_string(number) + ": a case must be one call of one kx function: " +
                                statement);
        continue;
      }
      add("Print(\"@case " + std::to_string(s.cases.size()) + "\", ErrorCode(" + statement + "))", number);
      s.cases.push_back({code, fn, statement, number});
    } else if (line.compare(0, 7, "repeat ") == 0 && line.find(": ") != std::string::npos) {
      int count = std::atoi(line.c_str() + 7);
      std::string body = line.substr(line.find(": ") + 2);
      for (int i = 1; i <= count; ++i) {
        std::string text = body;
        for (size_t at; (at = text.find("{i}")) != std::string::npos;) text.replace(at, 3, std::to_string(i));
        add(text, number);
      }
    } else {
      add(line, number);
    }
  }
  file.scripts.push_back(std::move(s));
}

}  // namespace

std::string calledFunction(const std::string& statement) {
  std::string first;
  int calls = 0;
  bool quoted = false;
  char quote = 0;
  for (size_t i = 0; i < statement.size(); ++i) {
    char c = statement[i];
    if (quoted) {
      if (c == quote) quoted = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
      continue;
    }
    if ((c == 'k' || c == 'K') && (i == 0 || !isNameChar(statement[i - 1])) && i + 1 < statement.size() &&
        (statement[i + 1] == 'x' || statement[i + 1] == 'X')) {
      size_t j = i;
      while (j < statement.size() && isNameChar(statement[j])) ++j;
      if (j < statement.size() && statement[j] == '(') {
        if (calls++ == 0) first = statement.substr(i, j - i);
        if (i != 0 && calls == 1) return "";
      }
      i = j - 1;
    }
  }
  return calls == 1 ? first : "";
}

CaseFile readCaseFile(const std::string& path) {
  CaseFile file;
  std::vector<std::string> lines;
  if (!readLines(path, lines)) {
    file.problems.push_back("cannot read " + path);
    return file;
  }
  std::vector<Block> blocks;
  int number = 0;
  for (const std::string& l : lines) {
    ++number;
    if (l.compare(0, 3, "== ") == 0) {
      blocks.push_back({trim(l.substr(3)), number, {}});
      continue;
    }
    if (l.compare(0, 14, "not provoked: ") == 0) {
      // not provoked: kxName CODE: reason
      std::string rest = l.substr(14);
      size_t blank = rest.find(' '), colon = rest.find(": ");
      if (blank == std::string::npos || colon == std::string::npos || colon < blank) {
        file.problems.push_back("cases.kx:" + std::to_string(number) +
                                ": write 'not provoked: kxName CODE: reason'");
        continue;
      }
      file.exemptions.push_back({rest.substr(0, blank), std::atoi(rest.c_str() + blank + 1),
                                 rest.substr(colon + 2), number});
      continue;
    }
    if (trim(l).empty() || l[0] == ';') continue;
    if (blocks.empty()) {
      file.problems.push_back("cases.kx:" + std::to_string(number) + ": a statement before the first '== title' line");
      continue;
    }
    blocks.back().lines.push_back({l, number});
  }

  for (Block& b : blocks) {
    bool group = b.title.size() > 2 && b.title.front() == '*' && b.title.back() == '*';
    if (!group) {
      buildScript(b, "", file);
      continue;
    }
    // A group's block: "@ template" lines, set-up lines, and case lines.
    std::vector<std::string> templates;
    Block body{b.title, b.fileLine, {}};
    for (const auto& line : b.lines) {
      if (line.first.compare(0, 2, "@ ") == 0)
        templates.push_back(line.first.substr(2));
      else
        body.lines.push_back(line);
    }
    std::string name = b.title.substr(1, b.title.size() - 2);
    for (const std::string& t : templates) {
      if (t.find('@') == std::string::npos) {
        file.problems.push_back("cases.kx:" + std::to_string(b.fileLine) + ": the template " + t + " has no @");
        continue;
      }
      file.templated[name].insert(calledFunction(t));
      buildScript(body, t, file);
    }
  }
  return file;
}
