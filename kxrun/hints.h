// Hints that kxrun's messages add: the name a misspelt one most likely
// meant, and the chain of script-function calls an error happened in.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The edit distance of a and b counted in halves: an edit costs 2, a letter
// that differs only in case caseCost (0 or 1); limit + 1 once above limit.
size_t spellingDistance(std::string_view a, std::string_view b, size_t caseCost, size_t limit);

// " (did you mean 'X'?)" for the candidate nearest to name in spelling
// (case ignored, a few letters off at most), or the empty text. Host and
// extender functions are known by their lower-case names only.
std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates);

// The calls an error passed through on its way out, innermost first: one
// line per call, "  in NAME, called from FILE:LINE".
struct CallChain {
  std::vector<std::string> lines;
  bool closed = false;  // lists nothing: an error of depth, whose calls are the recursion itself
  static CallChain unlisted() {
    CallChain c;
    c.closed = true;
    return c;
  }
  void add(const std::string& function, const std::string& file, int line);
  // The lines to add below the message, each starting with a line end; of
  // a deep recursion the innermost and outermost calls and a count.
  std::string text() const;
};
