// Reads tests/docs/cases.kx, the table of cases that provoke the codes the
// function entries list, and turns it into kxrun scripts. The format is
// described at the top of cases.kx.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

// One case: a statement that must fail with a code, or (a sweep's
// variant) may answer any code its function's entry lists.
struct DocCase {
  int code;               // the code it must answer; 0 for a sweep's variant
  std::string function;   // the one kx function its statement calls
  std::string statement;  // the statement, templates applied
  int fileLine;           // line in cases.kx
};

// One script made of a block, or of a group's block with one template.
struct CaseScript {
  std::string title;             // the block's title, with the template for a group
  std::string text;              // the script kxrun runs
  std::vector<int> fileLines;    // cases.kx line of every script line
  std::vector<DocCase> cases;    // in script order; case i prints "@case i <code>"
};

// A code an entry lists that no case provokes, and why.
struct Exemption {
  std::string function;  // e.g. kxGet
  int code;              // e.g. 708
  std::string reason;    // why it cannot be provoked here
  int fileLine;          // line in cases.kx
};

struct CaseFile {
  std::vector<CaseScript> scripts;
  std::vector<Exemption> exemptions;
  std::map<std::string, std::set<std::string>> templated;  // group to the functions of its templates
  std::vector<std::string> problems;                       // lines not in the format
};

CaseFile readCaseFile(const std::string& path);

// The variants of a sweep's call "kxName(a, b, ...)": the call again with
// one argument at a time replaced by each value of a pool of awkward ones,
// texts for a text argument and integers for the others.
std::vector<std::string> sweepVariants(const std::string& call);

// The name of the kx function a statement calls at its start, "" when the
// statement does not start with a call or calls more than one kx function.
std::string calledFunction(const std::string& statement);
