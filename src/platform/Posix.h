#pragma once
// The POSIX implementation of the platform services. Paths arrive with "\"
// as separator and are mapped to "/" here, at the boundary.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Host.h"

namespace gate {

class PosixFileSystem final : public FileSystem {
 public:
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
  std::string NativePath(const std::string& path) const override;
  std::string ErrorText(int code) const override;

 private:
  // What an open for writing learnt of its file: its size stays good until
  // the first write through the handle, its owner and mode until the close.
  struct Known {
    bool Valid = false;
    bool Written = false;
    struct stat Stat;
  };
  int OpenChecked(const std::string& native, int flags, bool writing, FileHandle* handle);
  Known* KnownOf(FileHandle handle);
  std::vector<Known> known_;
};

class PosixClock final : public Clock {
 public:
  LocalDateTime Now() override;
};

class PosixConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override;
  void ErrorLine(std::string_view text) override;
};

// The program's own file in the gate's path form ("\" separators), or the
// empty string when the system cannot tell.
std::string PosixProgramPath();

}  // namespace gate
