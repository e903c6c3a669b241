// Script files (see script.h).
#include "script.h"
#include <algorithm>
#include <cstdio>

// Turns a script file into a compiled program: the bytes are split into lines, each line is parsed
// on its own, and the interpreter compiles the result. One diagnostics list passes from parsing to
// compile to the report, so a syntax error does not stop the later lines from being looked at. The
// raw line texts are kept beside the parsed lines because the report quotes them.
bool readScriptLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open the script '" + path + "'";
    return false;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  lines.clear();
  size_t start = 0;
  // A final line end adds no empty line: "a\n" gives one line, "a\n\n" two, and an empty file
  // none.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The file is opened in binary mode, so the carriage return of a CRLF line end is still here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

std::vector<Stmt> parseLines(const std::vector<std::string>& texts, int firstLine,
                             std::vector<Diagnostic>& diagnostics) {
  std::vector<Stmt> lines(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    int number = firstLine + static_cast<int>(i);
    try {
      parseLine(texts[i], number, lines[i]);
    } catch (const SyntaxError& e) {
      lines[i] = Stmt();
      lines[i].kind = Stmt::Broken;
      lines[i].line = number;
      lines[i].keyword = leadingKeyword(texts[i]);
      diagnostics.push_back({number, e.column, e.message});
    }
  }
  return lines;
}

void sortDiagnostics(std::vector<Diagnostic>& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
}

std::string diagnosticsText(const std::string& file, std::vector<Diagnostic> diagnostics,
                            const std::vector<std::string>& texts, int firstLine) {
  sortDiagnostics(diagnostics);
  std::string out;
  for (const Diagnostic& d : diagnostics) {
    size_t index = static_cast<size_t>(d.line - firstLine);
    std::string text = index < texts.size() ? texts[index] : std::string();
    if (text.size() > kMaxLineLength) text = text.substr(0, 60) + " ...";  // its start is enough to find it
    out += file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": syntax error: " + d.message + "\n";
    out += "  " + text + "\n";
    out += "  " + std::string(d.column > 1 ? static_cast<size_t>(d.column - 1) : 0, ' ') + "^\n";
  }
  return out;
}

const Program* loadScript(Interpreter& in, const std::string& path, const std::string& file, std::string& error,
                          bool& unreadable) {
  std::vector<std::string> texts;
  unreadable = !readScriptLines(path, texts, error);
  if (unreadable) return nullptr;
  std::vector<Diagnostic> diagnostics;
  std::vector<Stmt> lines = parseLines(texts, 1, diagnostics);
  const Program* p = in.compile(file, lines, diagnostics, path);
  if (!p) error = diagnosticsText(file, diagnostics, texts, 1);
  return p;
}
