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
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Names a case in GoogleTest's messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " (cases.txt:" << c.line << ")"; }

class LangTable : public ::testing::TestWithParam<Case> {};

TEST_P(LangTable, Runs) {
  const Case& c = GetParam();
  std::string dir = ownFolder() + "lang_cases\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string script = dir + c.name + ".kx";
  writeFile(script, c.script);
  std::string outPath = dir + c.name + ".stdout", errPath = dir + c.name + ".stderr";
  HANDLE out = inheritable(outPath, true), err = inheritable(errPath, true);
  HANDLE in = c.stdinMode ? inheritable(script, false) : INVALID_HANDLE_VALUE;
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_NE(err, INVALID_HANDLE_VALUE);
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
  ASSERT_TRUE(started) << command;
  DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "cases.txt:" << c.line << ": " << c.name << " did not end within 60 s";
  std::string where = "cases.txt:" + std::to_string(c.line) + ": " + c.name;
  EXPECT_EQ(readAll(outPath), c.out) << where << ": standard output";
  EXPECT_EQ(readAll(errPath), c.err) << where << ": standard error";
  EXPECT_EQ(static_cast<int>(status), c.status) << where << ": exit status";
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

}  // namespace
