#pragma once
// A directory search over a list of names taken in advance, for test
// doubles that report entries in an order of their own.
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace gate::test {

class ListSearch final : public DirectorySearch {
 public:
  struct Entry {
    std::string Name;
    EntryKind Kind = EntryKind::Regular;
  };
  // `end`: what Next answers after the last entry; another code than
  // kNotFound is a listing that failed there.
  explicit ListSearch(std::vector<Entry> entries, int error = 0, int end = kNotFound)
      : entries_(std::move(entries)), error_(error), end_(end) {}
  int Error() const override { return error_; }
  int Next(std::string* name) override {
    if (next_ == entries_.size()) return end_;
    kind_ = entries_[next_].Kind;
    *name = entries_[next_++].Name;
    return 0;
  }
  EntryKind Kind() const override { return kind_; }

 private:
  std::vector<Entry> entries_;
  EntryKind kind_ = EntryKind::Other;
  int error_;
  int end_;
  size_t next_ = 0;
};

}  // namespace gate::test
