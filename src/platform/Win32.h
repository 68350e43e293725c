#pragma once
// The Win32 implementation of the platform services. Paths are the
// system's own, "\" separated; byte strings go to the A-family calls as
// they are. Error codes are the system's own (5 access denied, say),
// besides the gate's own negative ones (kNotFound for a missing file).

#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Host.h"

namespace gate {

class Win32FileSystem final : public FileSystem {
 public:
  Win32FileSystem();
  ~Win32FileSystem() override;
  int Open(const std::string& path, OpenMode mode, FileHandle* handle) override;
  int Create(const std::string& path, FileHandle* handle) override;
  int Read(FileHandle handle, int64_t offset, void* buffer, size_t n, size_t* got) override;
  int Write(FileHandle handle, int64_t offset, const void* data, size_t n, size_t* put) override;
  int Size(FileHandle handle, int64_t* size) override;
  int CopyRange(FileHandle from, int64_t from_offset, FileHandle to, int64_t to_offset, size_t n,
                size_t* copied) override;
  int Flush(FileHandle handle) override;
  int Close(FileHandle handle) override;
  int SameFile(FileHandle handle, const std::string& path, bool* same) override;
  int Changed(FileHandle handle, bool* changed, bool status_too) override;
  int Truncate(FileHandle handle, int64_t size) override;
  int Delete(const std::string& path) override;
  int Exchange(const std::string& a, const std::string& b) override;
  int Replace(const std::string& from, const std::string& to) override;
  int Rename(const std::string& from, const std::string& to) override;
  int FlushDir(const std::string& dir) override;
  int CopyAttributes(FileHandle from, FileHandle to) override;
  // Windows keeps a folder that has an open file from being renamed; a
  // path is walked by the system at each call.
  int HoldFolder(const std::string&) override { return 0; }
  std::unique_ptr<DirectorySearch> Search(const std::string& pattern) override;
  int LockRun(const std::string& lock_path, bool* made) override;
  void UnlockRun() override;
  int Identity(FileHandle handle, FileIdentity* id) override;
  int IdentityOf(const std::string& path, FileIdentity* id) override;
  int WriteRunNote(std::string_view text, bool flush) override;
  int ReadRunNote(std::string* text) override;
  std::string NativePath(const std::string& path) const override { return path; }
  std::string ErrorText(int code) const override;
  bool OutOfSpace(int code) const override;

 private:
  // Win32 handles are kept in a table; FileHandle is the index.
  FileHandle Keep(void* handle);
  void* Get(FileHandle handle) const;
  std::vector<void*> handles_;
  // The identity each handle's file had when it was opened: asked later,
  // after a rename, the system may no longer know the volume.
  // With its size and last write, to tell whether it was written since.
  struct FileId {
    unsigned long Volume = 0, High = 0, Low = 0;
    unsigned long SizeHigh = 0, SizeLow = 0, WriteHigh = 0, WriteLow = 0;
    bool Opened = false;
  };
  std::vector<FileId> ids_;
  void* lock_ = nullptr;  // the handle whose byte range is the run lock
};

class Win32Clock final : public Clock {
 public:
  LocalDateTime Now() override;
  int64_t SteadyMs() override;
  void SleepMs(int ms) override;
};

class Win32Console final : public Console {
 public:
  void WriteLine(std::string_view text) override;
  void ErrorLine(std::string_view text) override;
  bool Utf8() const override;
};

std::string Win32ProgramPath();
// The read-only attribute, or "" when the file or folder can be written.
std::string Win32WriteBlocker(const std::string& native, bool folder);
// The same for appending to a file, which must be a regular file if it
// exists.
std::string Win32AppendBlocker(const std::string& native);
enum class RunState { Idle, InProgress, Unusable };
// Whether a run holds the lock file: it then cannot be opened at all.
RunState Win32RunInProgress(const std::string& native);

}  // namespace gate
