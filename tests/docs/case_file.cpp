// The reader of cases.kx behind case_file.h.
#include "case_file.h"
#include <cctype>
#include <cstring>
#include <iterator>
#include "text_lines.h"

namespace {

// "CODE: rest" with a code of three digits; false for any other line.
bool caseLine(const std::string& line, int* code, std::string* rest) {
  // The size test comes first because the two index tests need characters 3 and 4 to exist.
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

// Builds a script of a block; with a template, case texts fill its "@".
// With a sweep index the script is the block's set-up and the variants of
// that sweep line; without one it is the set-up and the cases.
void buildScript(const Block& b, const std::string& templ, int sweep, CaseFile& file) {
  CaseScript s;
  s.title = templ.empty() ? b.title : b.title + " with " + templ;
  // Text and fileLines grow together, one entry for each script line. A message about script line
  // n can therefore be traced to fileLines[n - 1], so script lines must be added through here and
  // the text must hold no line break.
  auto add = [&](const std::string& text, int fileLine) {
    s.text += text + "\n";
    s.fileLines.push_back(fileLine);
  };
  auto addCase = [&](int code, const std::string& statement, int fileLine) {
    std::string fn = calledFunction(statement);
    if (fn.empty()) {
      file.problems.push_back("cases.kx:" + std::to_string(fileLine) +
                              ": a case must be one call of one kx function: " + statement);
      return;
    }
    // The number printed is the size of cases before the push below, which makes it the index the
    // case is about to get. The first case prints "@case 0". Swapping the two steps would shift
    // every answer by one.
    add("Print(\"@case " + std::to_string(s.cases.size()) + "\", ErrorCode(" + statement + "))", fileLine);
    s.cases.push_back({code, fn, statement, fileLine});
  };
  add("; " + s.title, b.fileLine);
  int sweeps = 0;
  for (const auto& [line, number] : b.lines) {
    int code;
    std::string rest;
    if (line.compare(0, 7, "sweep: ") == 0) {
      // The counter advances on skipped sweep lines too, so it is the line's position among the
      // block's sweeps, from 0. With sweep at -1 it never matches, and all sweep lines are left
      // out.
      if (sweeps++ != sweep) continue;
      s.title = b.title + ": " + line;
      for (const std::string& variant : sweepVariants(line.substr(7))) addCase(0, variant, number);
    } else if (caseLine(line, &code, &rest)) {
      if (sweep >= 0) continue;
      std::string statement = rest;
      if (!templ.empty()) {
        statement = templ;
        // Only the first "@" is filled. The template kxGet(@) with the case text "x" (quotes
        // included) gives kxGet("x"). A template without "@" would make replace throw, so
        // readCaseFile turns those away beforehand.
        statement.replace(statement.find('@'), 1, rest);
      }
      addCase(code, statement, number);
    } else if (line.compare(0, 7, "repeat ") == 0 && line.find(": ") != std::string::npos) {
      // atoi stops at the colon, so "repeat 2: kxDef("int", "v{i}")" gives count 2 and adds lines
      // for v1 and v2. Both copies carry the same cases.kx line number, and a count of 0 adds
      // nothing.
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

// Builds the scripts of a plain block: one of its cases (when it has any,
// or no sweeps) and one for each of its sweep lines.
void buildScripts(const Block& b, CaseFile& file) {
  int sweeps = 0, cases = 0, code;
  std::string rest;
  for (const auto& line : b.lines) {
    if (line.first.compare(0, 7, "sweep: ") == 0) ++sweeps;
    if (caseLine(line.first, &code, &rest)) ++cases;
  }
  // A block with 2 cases and 2 sweeps gives three scripts, each starting from its own run of the
  // set-up. A block with sweeps alone gets no case script, while one with set-up alone still runs.
  if (cases > 0 || sweeps == 0) buildScript(b, "", -1, file);
  for (int i = 0; i < sweeps; ++i) buildScript(b, "", i, file);
}

// The awkward values a sweep tries: texts that are no names, bad
// references, bad literals and lists, names of the sweep's set-up, and
// integers at the edges.
const char* const kTextPool[] = {
    "\"\"", "\"n\"", "\"nope\"", "\"a\"", "\"a[1]\"", "\"a[x]\"", "\"a[ 1]\"", "\"*p\"",
    "\"p->v\"", "\"bad->next->v\"", "\"(n\"", "\"n.v\"", "\"n[1]\"", "\"s\"", "\"#1#\"",
    "\"#1#2#\"", "\"{1, 2, 3}\"", "\"{\"", "\"int\"", "\"int[0]\"", "\"int*\"", "\"EMPTY\"",
    "\"2.5\"", "\"abc\"", "\"0000002A\"", "\"?0\"", "\"?1234\"", "\"kernel32.dll\"", "\"cb\"",
    "\"cbReturn\"", "\"args\"", "\"1x\"", "\"a23456789012345678901234567890123\"", "2.5", "-1",
};
const char* const kIntPool[] = {"-1", "0", "1", "16", "256", "263", "2147483647"};

// The arguments of "name(a, b, ...)" split at the commas outside texts and
// parentheses; false when the text is no call.
bool splitCall(const std::string& call, std::string* name, std::vector<std::string>* args) {
  size_t open = call.find('(');
  // back() is reached only when "(" was found, so the text is not empty there.
  if (open == std::string::npos || call.back() != ')') return false;
  *name = call.substr(0, open);
  std::string inner = call.substr(open + 1, call.size() - open - 2);
  // No arguments still counts as a call: args stays empty, and sweepVariants then returns just the
  // call itself.
  if (trim(inner).empty()) return true;
  // A comma splits only at depth 0 and outside quotes, so kxSet("a,b", f(1, 2)) gives the two
  // arguments "a,b" and f(1, 2).
  int depth = 0;
  char quote = 0;
  std::string arg;
  for (char c : inner) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      args->push_back(trim(arg));
      arg.clear();
      continue;
    }
    arg += c;
  }
  args->push_back(trim(arg));
  return true;
}

}  // namespace

std::vector<std::string> sweepVariants(const std::string& call) {
  std::string name;
  std::vector<std::string> args;
  if (!splitCall(call, &name, &args)) return {call};
  // The unchanged call comes first, then one variant per argument and pool value. A call with one
  // text and one integer argument gives 1 + 36 + 7 = 44 variants.
  std::vector<std::string> variants{call};
  for (size_t i = 0; i < args.size(); ++i) {
    // The first character decides the pool: an opening quote means text. Anything else, a variable
    // name included, gets the integers.
    bool text = !args[i].empty() && (args[i][0] == '"' || args[i][0] == '\'');
    std::vector<std::string> pool = text ? std::vector<std::string>(std::begin(kTextPool), std::end(kTextPool))
                                         : std::vector<std::string>(std::begin(kIntPool), std::end(kIntPool));
    if (text) pool.push_back("\"" + std::string(256, 'n') + "\"");
    for (const std::string& value : pool) {
      std::string v = name + "(";
      for (size_t j = 0; j < args.size(); ++j) v += (j ? ", " : "") + (j == i ? value : args[j]);
      variants.push_back(v + ")");
    }
  }
  return variants;
}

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
    // A name counts only where it begins: the character before it must not belong to a name, so
    // the "kx" inside "mykxGet" is passed over. Either letter case is accepted.
    if ((c == 'k' || c == 'K') && (i == 0 || !isNameChar(statement[i - 1])) && i + 1 < statement.size() &&
        (statement[i + 1] == 'x' || statement[i + 1] == 'X')) {
      size_t j = i;
      while (j < statement.size() && isNameChar(statement[j])) ++j;
      if (j < statement.size() && statement[j] == '(') {
        if (calls++ == 0) first = statement.substr(i, j - i);
        // The first call must open the statement, so "r = kxGet("a")" gives "". A nested second
        // call such as kxSet("a", kxGet("b")) is caught at the end by the count.
        if (i != 0 && calls == 1) return "";
      }
      // Continues at the last character of the name, as the loop's own step then moves past it.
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
  // Raised before each line is looked at, skipped lines included, so numbers start at 1 and match
  // the file.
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
      // For "kxGet 708: reason" the blank is at 5 and the colon at 9, so the name is the first 5
      // characters and atoi reads 708 from position 6. A colon before the blank means that the
      // code is missing.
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
    // More than two characters are needed so that a name remains between the stars.
    bool group = b.title.size() > 2 && b.title.front() == '*' && b.title.back() == '*';
    if (!group) {
      buildScripts(b, file);
      continue;
    }
    // A group's block: "@ template" lines, set-up lines, and case lines.
    std::vector<std::string> templates;
    // Templates are taken out before any script is built, so they may stand anywhere in the block.
    // What remains is shared by all of them.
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
      // Each template gets a full script of its own: 2 templates over 5 cases give 2 scripts of 5
      // cases, each with the set-up run anew.
      buildScript(body, t, -1, file);
    }
  }
  return file;
}
