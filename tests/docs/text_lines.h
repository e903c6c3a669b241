// Small text helpers that the readers of the page and of the cases share.
#pragma once
#include <string>
#include <vector>

// The lines of a file without their line ends; false when it cannot be read.
bool readLines(const std::string& path, std::vector<std::string>& lines);

// The lines of a text without their line ends.
std::vector<std::string> linesOf(const std::string& text);

// The text without blanks and tabs at either end.
std::string trim(const std::string& s);

// A letter, a digit or '_'.
bool isNameChar(char c);
