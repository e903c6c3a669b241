// Script files: reading one, parsing its lines, checking it into a program
// of an interpreter, and the text of the mistakes found before it runs.
// kxrun's main program uses these for the script it is given; a host
// function that runs another file in the same state can use them as well.
#pragma once
#include <string>
#include <vector>
#include "checker.h"
#include "interp.h"

// Reads a script file as its lines, without line ends and without the
// UTF-8 mark some editors write. False with a message when it cannot be read.
bool readScriptLines(const std::string& path, std::vector<std::string>& lines, std::string& error);

// Parses lines numbered from firstLine; a line that does not parse becomes
// a Broken line and a diagnostic.
std::vector<Stmt> parseLines(const std::vector<std::string>& texts, int firstLine, std::vector<Diagnostic>& diagnostics);

// Puts diagnostics in line order, and in column order within a line.
void sortDiagnostics(std::vector<Diagnostic>& diagnostics);

// The report of mistakes found before running, in line order: for each,
// "file:line:column: syntax error: message", the line and a mark under the column.
std::string diagnosticsText(const std::string& file, std::vector<Diagnostic> diagnostics,
                            const std::vector<std::string>& texts, int firstLine);

// Reads, parses and checks a file into a program of the interpreter, named
// in messages as file. Returns null with the report in error (the
// diagnostics, or why the file cannot be read); unreadable is then true
// when the file could not be read at all.
const Program* loadScript(Interpreter& in, const std::string& path, const std::string& file, std::string& error,
                          bool& unreadable);
