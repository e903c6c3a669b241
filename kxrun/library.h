// The library index: the generator's one text file that names every type,
// procedure and constant of the platform, one record a line, sorted by
// name. It is mapped into memory when a script first needs it and searched
// by halving the file, so no record is read until one is asked for.
#pragma once
#include <windows.h>
#include <string>
#include <string_view>
#include <vector>

// One record: its kind ('T' type, 'P' procedure, 'C' constant, 'A' alias,
// 'N' long name) and its fields after the kind, the name first. The views
// point into the mapped file and stay valid while the index is open.
struct IndexRecord {
  char kind = 0;
  std::vector<std::string_view> fields;
  std::string_view name() const { return fields.empty() ? std::string_view() : fields[0]; }
  std::string_view field(size_t i) const { return i < fields.size() ? fields[i] : std::string_view(); }
};

class LibraryIndex {
 public:
  LibraryIndex() = default;
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;
  ~LibraryIndex();

  // Maps the file and checks its first line; false with a message when it
  // cannot be read or is no index.
  bool open(const std::string& path, std::string& error);
  const std::string& path() const { return path_; }

  // The records of exactly that name, in file order.
  std::vector<IndexRecord> find(std::string_view name) const;
  // The record of that kind and name; false when there is none.
  bool find(char kind, std::string_view name, IndexRecord& out) const;

  // Up to count names of the index nearest to name in spelling (a
  // difference of case counts less than any other edit), nearest first.
  std::vector<std::string> nearest(std::string_view name, size_t count) const;

 private:
  const char* lineStart(const char* p) const;
  const char* lineEnd(const char* p) const;

  std::string path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
  const char* data_ = nullptr;  // the mapped file
  const char* first_ = nullptr; // the line after the header
  const char* end_ = nullptr;
};

// Splits one line of the index into its record (no kind for a comment).
IndexRecord parseRecord(std::string_view line);

// Splits a field at single blanks; "-" stands for none.
std::vector<std::string_view> splitBlanks(std::string_view field);
