// The did-you-mean search and the chain of calls in messages.
#include "hints.h"
#include <algorithm>
#include <cctype>

namespace {

constexpr size_t kChainInner = 8;   // innermost calls listed of a long chain
constexpr size_t kChainOuter = 2;   // and outermost ones; those between are counted

}  // namespace

size_t spellingDistance(std::string_view a, std::string_view b, size_t caseCost, size_t limit) {
  size_t n = a.size(), m = b.size();
  if (2 * (n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<size_t> row(m + 1);
  for (size_t j = 0; j <= m; ++j) row[j] = 2 * j;
  for (size_t i = 1; i <= n; ++i) {
    size_t diagonal = row[0];
    row[0] = 2 * i;
    size_t best = row[0];
    for (size_t j = 1; j <= m; ++j) {
      unsigned char x = static_cast<unsigned char>(a[i - 1]), y = static_cast<unsigned char>(b[j - 1]);
      size_t cost = x == y ? 0 : std::tolower(x) == std::tolower(y) ? caseCost : 2;
      size_t up = row[j];
      row[j] = std::min({row[j] + 2, row[j - 1] + 2, diagonal + cost});
      diagonal = up;
      best = std::min(best, row[j]);
    }
    if (best > limit) return limit + 1;  // no row gets nearer again
  }
  return row[m];
}

std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates) {
  if (name.empty()) return "";
  size_t limit = name.size() < 4 ? 1 : name.size() < 9 ? 2 : 3;
  // Nearest first; of those as near, one that starts with the same letter.
  const std::string* best = nullptr;
  size_t bestScore = 2 * limit + 2;
  for (const std::string& c : candidates) {
    size_t halves = spellingDistance(name, c, 0, 2 * limit);
    size_t d = halves / 2;
    if (halves > 2 * limit || d >= name.size()) continue;  // not a whole other name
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
