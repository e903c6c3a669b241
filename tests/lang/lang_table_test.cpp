// Runs the language table (cases.txt): each case is a script that kxrun.exe
// beside this program runs, from a file or fed to its standard input, and
// what it prints on both streams and its exit status must be as the case
// says. The table's format is described at its top.
#include <windows.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One case of the table.
struct Case {
  std::string name;     // a file name stem: the script is NAME.kx
  int line = 0;         // where its ### line is in the table
  bool stdinMode = false;  // fed to the interactive mode instead of run as a file
  std::string args;     // extra kxrun options
  std::string script;   // the script's text
  std::string out;      // standard output it must give
  std::string err;      // standard error it must give
  int status = 0;       // exit status it must give
};

std::string readAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  std::string out;  // without carriage returns
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// Reads the table: "### NAME [stdin] [args: ...]" starts a case, the script
// follows, then "--- out", "--- err" and "--- status N" sections in any
// order (an absent stream must stay empty; the status is 0 unless given).
// One blank line before a "###" line belongs to no section. Lines before
// the first case are comments.
std::vector<Case> readTable() {
  std::vector<Case> cases;
  std::string text = readAll(KX_LANG_TABLE);
  std::string* into = nullptr;
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (startsWith(line, "### ")) {
      // The blank line before a case separates it from the one before.
      if (into && into->size() >= 2 && into->compare(into->size() - 2, 2, "\n\n") == 0) into->pop_back();
      else if (into && *into == "\n") into->clear();
      Case c;
      c.line = number;
      std::string rest = line.substr(4);
      size_t args = rest.find("args:");
      if (args != std::string::npos) {
        c.args = rest.substr(args + 5);
        rest = rest.substr(0, args);
      }
      size_t blank = rest.find(' ');
      c.name = rest.substr(0, blank);
      c.stdinMode = blank != std::string::npos && rest.find("stdin", blank) != std::string::npos;
      cases.push_back(c);
      into = &cases.back().script;
    } else if (cases.empty()) {
      continue;
    } else if (line == "--- out") {
      into = &cases.back().out;
    } else if (line == "--- err") {
      into = &cases.back().err;
    } else if (startsWith(line, "--- status ")) {
      cases.back().status = std::atoi(line.c_str() + 11);
      into = nullptr;
    } else if (into) {
      *into += line + "\n";
    }
  }
  return cases;
}

// The folder of this program, with a trailing backslash.
std::string ownFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n < MAX_PATH ? n : 0);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

HANDLE inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void writeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Names a case in GoogleTest's messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " (cases.txt:" << c.line << ")"; }

// What one run of kxrun gave.
struct Outcome {
  std::string out, err;
  int status = -1;
  bool ended = false;  // within the time allowed
};

// Runs a case's script through kxrun.exe in the folder lang_cases.
Outcome runCase(const Case& c) {
  Outcome r;
  std::string dir = ownFolder() + "lang_cases\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string script = dir + c.name + ".kx";
  writeFile(script, c.script);
  std::string outPath = dir + c.name + ".stdout", errPath = dir + c.name + ".stderr";
  HANDLE out = inheritable(outPath, true), err = inheritable(errPath, true);
  HANDLE in = c.stdinMode ? inheritable(script, false) : INVALID_HANDLE_VALUE;
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_NE(err, INVALID_HANDLE_VALUE);
  std::string command = "\"" + ownFolder() + "kxrun.exe\" " + c.args + (c.stdinMode ? "" : " " + c.name + ".kx");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = c.stdinMode ? in : nullptr;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi);
  CloseHandle(out);
  CloseHandle(err);
  if (c.stdinMode) CloseHandle(in);
  EXPECT_TRUE(started) << command;
  if (!started) return r;
  DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  r.ended = waited == WAIT_OBJECT_0;
  r.status = static_cast<int>(status);
  r.out = readAll(outPath);
  r.err = readAll(errPath);
  return r;
}

void expectOutcome(const Case& c, const std::string& where) {
  Outcome r = runCase(c);
  ASSERT_TRUE(r.ended) << where << " did not end within 60 s";
  EXPECT_EQ(r.out, c.out) << where << ": standard output";
  EXPECT_EQ(r.err, c.err) << where << ": standard error";
  EXPECT_EQ(r.status, c.status) << where << ": exit status";
}

class LangTable : public ::testing::TestWithParam<Case> {};

TEST_P(LangTable, Runs) {
  const Case& c = GetParam();
  expectOutcome(c, "cases.txt:" + std::to_string(c.line) + ": " + c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, LangTable, ::testing::ValuesIn(readTable()),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

// The table itself: cases exist and their names are distinct.
TEST(LangTableFile, IsWellFormed) {
  std::vector<Case> cases = readTable();
  ASSERT_GT(cases.size(), 50u) << "cases.txt not found or nearly empty at " << KX_LANG_TABLE;
  for (size_t i = 0; i < cases.size(); ++i)
    for (size_t j = i + 1; j < cases.size(); ++j) EXPECT_NE(cases[i].name, cases[j].name) << "line " << cases[j].line;
}

// Scripts the table cannot hold: lines of megabytes, NUL bytes in texts.
// Each is made here and must give what a written case would.
Case made(const char* name, std::string script, std::string out, std::string err, int status) {
  Case c;
  c.name = name;
  c.script = std::move(script);
  c.out = std::move(out);
  c.err = std::move(err);
  c.status = status;
  return c;
}

std::string repeated(const std::string& part, size_t times) {
  std::string s;
  s.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) s += part;
  return s;
}

// A line over the limits is refused while it is read, with a syntax error,
// however long it is; nothing of the script runs.
TEST(MadeCases, LongLinesAreSyntaxErrors) {
  const std::string tooLong = ":2:1: syntax error: the line is longer than 65536 characters\n";
  const std::string tooMany = ":2:";
  struct Row {
    const char* name;
    std::string line;
    std::string err;  // after the script's name; for the token limit, its start
  } rows[] = {
      {"parentheses_5m", repeated("(", 5000000), tooLong + "  " + repeated("(", 60) + " ...\n  ^\n"},
      {"plus_one_5m", "x = 0" + repeated("+1", 5000000), tooLong + "  x = 0" + repeated("+1", 27) + "+ ...\n  ^\n"},
      {"print_3m", "Print(" + repeated("1,", 3000000) + "1)", tooLong + "  Print(" + repeated("1,", 27) + " ...\n  ^\n"},
      {"tokens_over_limit", "Print(" + repeated("1,", 6000) + "1)", tooMany},
  };
  for (const Row& r : rows) {
    Case c = made(r.name, "Print(\"ran\")\n" + r.line + "\n", "", "", 2);
    Outcome o = runCase(c);
    ASSERT_TRUE(o.ended) << r.name;
    // The streams may be megabytes: only their starts are shown.
    EXPECT_EQ(o.status, 2) << r.name << ": " << o.err.substr(0, 200);
    EXPECT_TRUE(o.out.empty()) << r.name << ": " << o.out.substr(0, 200);
    std::string want = std::string(r.name) + ".kx" + r.err;
    if (r.err == tooMany) {
      EXPECT_EQ(o.err.compare(0, want.size(), want), 0) << r.name << ": " << o.err.substr(0, 200);
      EXPECT_NE(o.err.find("syntax error: the line has more than 10000 tokens"), std::string::npos) << r.name;
    } else {
      EXPECT_TRUE(o.err == want) << r.name << ": " << o.err.substr(0, 200);
    }
  }
}

// Texts compare byte by byte: a NUL is a byte like any other.
TEST(MadeCases, TextsWithNulCompareWhole) {
  std::string nul(1, '\0');
  std::string ab = "\"a" + nul + "b\"", ac = "\"a" + nul + "c\"", a0 = "\"a" + nul + "\"";
  std::string script = "Print(" + ab + " == " + ac + ", " + ab + " < " + ac + ", " + ac + " > " + ab + ", " + a0 +
                       " == \"a\", " + a0 + " > \"a\", " + ab + " == " + ab + ", StrLen(" + ab + "))\n" +
                       "Expect(" + ab + ", " + ac + ")\n";
  std::string err = "texts_with_nul.kx:2: Expect failed: got text 'a" + nul + "b', expected text 'a" + nul + "c'\n";
  expectOutcome(made("texts_with_nul", script, "0 1 1 0 1 1 3\n", err, 1), "texts_with_nul");
}

}  // namespace
