// The text helpers behind text_lines.h.
#include "text_lines.h"
#include <cctype>
#include <fstream>
#include <sstream>

// Splits text into lines and trims or classifies characters; readLines appends to the caller's
// vector and drops a trailing '\r', while linesOf keeps it.
bool readLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return true;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final "\n" adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  // Text of blanks alone has no first character to keep, so it becomes empty.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
