// The did-you-mean search and the chain of calls in messages.
#include "hints.h"
#include <algorithm>
#include <cctype>

namespace {

constexpr size_t kChainInner = 8;   // innermost calls listed of a long chain
constexpr size_t kChainOuter = 2;   // and outermost ones; those between are counted

// The edit distance of two texts, case ignored, or limit + 1 once above it.
size_t distance(const std::string& a, const std::string& b, size_t limit) {
  size_t n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<size_t> row(m + 1);
  for (size_t j = 0; j <= m; ++j) row[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t best = row[0];
    for (size_t j = 1; j <= m; ++j) {
      size_t up = row[j];
      bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
      best = std::min(best, row[j]);
    }
    if (best > limit) return limit + 1;
  }
  return row[m];
}

}  // namespace

std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates) {
  if (name.empty()) return "";
  size_t limit = name.size() < 4 ? 1 : name.size() < 9 ? 2 : 3;
  // Nearest first; of those as near, one that starts with the same letter.
  const std::string* best = nullptr;
  size_t bestScore = 2 * limit + 2;
  for (const std::string& c : candidates) {
    size_t d = distance(name, c, limit);
    if (d > limit || d >= name.size()) continue;  // not a whole other name
    size_t score = 2 * d + (std::tolower(static_cast<unsigned char>(c[0])) !=
                            std::tolower(static_cast<unsigned char>(name[0])));
    if (score < bestScore) {
      bestScore = score;
      best = &c;
    }
  }
  return best ? " (did you mean '" + *best + "'?)" : "";
}

void CallChain::add(const std::string& function, const std::string& file, int line) {
  if (closed) return;
  lines.push_back("  in " + function + ", called from " + file + ":" + std::to_string(line));
}

std::string CallChain::text() const {
  // A recursion repeats one call site: it is listed once with its count.
  std::vector<std::string> runs;
  for (size_t i = 0; i < lines.size();) {
    size_t j = i;
    while (j < lines.size() && lines[j] == lines[i]) ++j;
    runs.push_back(lines[i] + (j - i > 1 ? " (" + std::to_string(j - i) + " times)" : ""));
    i = j;
  }
  std::string out;
  size_t n = runs.size();
  bool cut = n > kChainInner + kChainOuter + 1;
  for (size_t i = 0; i < n; ++i) {
    if (cut && i == kChainInner) {
      out += "\n  ... " + std::to_string(n - kChainInner - kChainOuter) + " calls more";
      i = n - kChainOuter;
    }
    out += "\n" + runs[i];
  }
  return out;
}
