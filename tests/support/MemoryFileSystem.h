#pragma once
// An in-memory file system with an explicit directory order: entries are
// listed in the order they were made. Paths are taken as given, "\"
// separated, and compared exactly.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace gate::test {

class MemoryFileSystem final : public FileSystem {
 public:
  struct Node {
    std::shared_ptr<std::string> Data;  // null for a directory
    bool ReadOnly = false;
  };

  void AddDir(const std::string& path);
  void AddFile(const std::string& path, std::string data, bool read_only = false);
  bool Has(const std::string& path) const { return nodes_.count(path) != 0; }
  std::string Contents(const std::string& path) const;
  // Names in `dir` (with its trailing "\"), in directory order.
  std::vector<std::string> Names(const std::string& dir) const;
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

  int Open(const std::string& path, OpenMode mode, FileHandle* handle) override;
  int Create(const std::string& path, FileHandle* handle) override;
  int Read(FileHandle handle, int64_t offset, void* buffer, size_t n, size_t* got) override;
  int Write(FileHandle handle, int64_t offset, const void* data, size_t n, size_t* put) override;
  int Size(FileHandle handle, int64_t* size) override;
  int Close(FileHandle handle) override;
  int Delete(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int RenameReplace(const std::string& from, const std::string& to) override;
  int CopyAttributes(FileHandle from, FileHandle to) override;
  std::unique_ptr<DirectorySearch> Search(const std::string& pattern) override;
  std::string NativePath(const std::string& path) const override { return path; }
  std::string ErrorText(int code) const override { return "error " + std::to_string(code); }

 private:
  struct Handle {
    std::shared_ptr<std::string> Data;
    bool Writable;
  };
  static std::string DirOf(const std::string& path);
  static std::string NameOf(const std::string& path);
  void Link(const std::string& path, Node node);
  void Unlink(const std::string& path);

  std::map<std::string, Node> nodes_;
  std::map<std::string, std::vector<std::string>> order_;  // dir -> names
  std::map<FileHandle, Handle> handles_;
  FileHandle next_handle_ = 3;
};

}  // namespace gate::test
