// The symbols that the programs of one interpreter share.
#include "ast.h"
#include <cctype>

std::string lowered(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for a negative char, which a
  // byte above 127 can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Global* Symbols::global(const std::string& name) {
  std::string key = lowered(name);
  // Total and TOTAL share the key total, so the second use returns the global of the first.
  auto it = globalIndex.find(key);
  if (it != globalIndex.end()) return it->second;
  globals.push_back({name, Value()});
  Global* g = &globals.back();
  globalIndex.emplace(std::move(key), g);
  return g;
}

const Function* Symbols::function(const std::string& lowerName) const {
  auto it = functions.find(lowerName);
  return it == functions.end() ? nullptr : it->second;
}
