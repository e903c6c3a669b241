// The library index (see library.h): a read-only mapping of the file and
// a search that halves the byte range, lining each probe up to the start
// of its line, so opening and searching cost nothing per record.
#include "library.h"
#include "hints.h"
#include <algorithm>
#include <cstring>

namespace {

constexpr char kTab = '\t';

// The name of the record at a line start (its second field).
std::string_view nameAt(const char* line, const char* end) {
  const char* tab = static_cast<const char*>(std::memchr(line, kTab, static_cast<size_t>(end - line)));
  if (!tab) return {};
  const char* name = tab + 1;
  const char* stop = name;
  while (stop < end && *stop != kTab && *stop != '\n' && *stop != '\r') ++stop;
  return {name, static_cast<size_t>(stop - name)};
}

}  // namespace

IndexRecord parseRecord(std::string_view line) {
  IndexRecord r;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.size() < 2 || line[0] == ';' || line[1] != kTab) return r;
  r.kind = line[0];
  line.remove_prefix(2);
  for (;;) {
    size_t tab = line.find(kTab);
    r.fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return r;
}

std::vector<std::string_view> splitBlanks(std::string_view field) {
  std::vector<std::string_view> out;
  if (field == "-") return out;
  size_t i = 0;
  while (i < field.size()) {
    size_t blank = field.find(' ', i);
    if (blank == std::string_view::npos) blank = field.size();
    if (blank > i) out.push_back(field.substr(i, blank - i));
    i = blank + 1;
  }
  return out;
}

LibraryIndex::~LibraryIndex() {
  if (data_) UnmapViewOfFile(data_);
  if (mapping_) CloseHandle(mapping_);
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool LibraryIndex::open(const std::string& path, std::string& error) {
  path_ = path;
  file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  if (file_ == INVALID_HANDLE_VALUE) {
    error = "cannot open the library index " + path;
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file_, &size) || size.QuadPart < 6 || size.QuadPart > 0x7FFFFFFF) {
    error = "the library index " + path + " is empty or too large";
    return false;
  }
  mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping_) data_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
  if (!data_) {
    error = "cannot map the library index " + path;
    return false;
  }
  end_ = data_ + size.QuadPart;
  if (std::memcmp(data_, "KXL 1", 5) != 0 || (data_[5] != '\n' && data_[5] != '\r')) {
    error = path + " is no library index of this version (its first line is not 'KXL 1')";
    return false;
  }
  first_ = lineEnd(data_);
  return true;
}

const char* LibraryIndex::lineStart(const char* p) const {
  while (p > first_ && p[-1] != '\n') --p;
  return p;
}

// The start of the next line (or the end of the file).
const char* LibraryIndex::lineEnd(const char* p) const {
  const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end_ - p)));
  return nl ? nl + 1 : end_;
}

std::vector<IndexRecord> LibraryIndex::find(std::string_view name) const {
  std::vector<IndexRecord> out;
  if (!data_) return out;
  // The first record whose name is not below the one asked for: the range
  // [low, high) always starts at a line and holds it.
  const char* low = first_;
  const char* high = end_;
  while (low < high) {
    const char* line = lineStart(low + (high - low) / 2);
    const char* probe = line;
    while (probe < high && *probe == ';') probe = lineEnd(probe);  // comments carry no name
    if (probe >= high) {
      high = line;
      continue;
    }
    if (nameAt(probe, end_) < name) low = lineEnd(probe);
    else high = line;
  }
  for (const char* p = low; p < end_; p = lineEnd(p)) {
    if (*p == ';') continue;
    if (nameAt(p, end_) != name) break;
    out.push_back(parseRecord({p, static_cast<size_t>(lineEnd(p) - p)}));
  }
  return out;
}

bool LibraryIndex::find(char kind, std::string_view name, IndexRecord& out) const {
  for (IndexRecord& r : find(name))
    if (r.kind == kind) {
      out = std::move(r);
      return true;
    }
  return false;
}

std::vector<std::string> LibraryIndex::nearest(std::string_view name, size_t count) const {
  struct Near {
    int cost;
    std::string_view name;
  };
  std::vector<Near> found;
  int limit = static_cast<int>(std::max<size_t>(2, name.size() / 3)) * 2;
  for (const char* p = first_; p < end_; p = lineEnd(p)) {
    if (*p == ';') continue;
    std::string_view n = nameAt(p, end_);
    if (n.empty() || n.size() > name.size() + limit / 2 || n.size() + limit / 2 < name.size()) continue;
    if (!found.empty() && found.back().name == n) continue;  // records of one name follow each other
    int cost = static_cast<int>(spellingDistance(name, n, 1, static_cast<size_t>(limit)));
    if (cost <= limit) found.push_back({cost, n});
  }
  std::stable_sort(found.begin(), found.end(), [](const Near& a, const Near& b) { return a.cost < b.cost; });
  std::vector<std::string> out;
  for (const Near& f : found) {
    if (out.size() == count) break;
    out.emplace_back(f.name);
  }
  return out;
}
