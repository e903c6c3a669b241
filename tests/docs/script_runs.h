// Runs kxrun scripts as separate processes, several at a time, and keeps
// what each printed: every script gets a fresh kxrun and a fresh instance.
#pragma once
#include <string>
#include <vector>

// One script to run and what came of it.
struct ScriptRun {
  std::string name;    // file name stem in the runs folder, e.g. "example_12"
  std::string text;    // the script, one statement a line
  int status = -1;     // kxrun's exit status; -1 when it could not be started
  std::string out;     // standard output, line ends as "\n"
  std::string err;     // standard error, line ends as "\n"
};

// Writes each script into the folder "docs_runs" of the working folder and
// runs them all through the kxrun.exe beside this program.
void runScripts(std::vector<ScriptRun>& runs);
