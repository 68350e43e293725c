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
  explicit ListSearch(std::vector<std::string> names, int error = 0)
      : names_(std::move(names)), error_(error) {}
  int Error() const override { return error_; }
  int Next(std::string* name) override {
    if (next_ == names_.size()) return kNotFound;
    *name = names_[next_++];
    return 0;
  }

 private:
  std::vector<std::string> names_;
  int error_;
  size_t next_ = 0;
};

}  // namespace gate::test
