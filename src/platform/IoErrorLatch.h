#pragma once
// The I/O error latch: every file operation of the gate passes through here.
// The first failure stores its code; while a code is held every further file
// operation does nothing, reads deliver nothing, position and size answer 0
// and end-of-file answers true, until TakeIoError empties the latch.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

namespace gate {

// A file variable: the path it is bound to, its handle while open and the
// position of the next read or write.
struct File {
  std::string Path;
  FileHandle Handle = kNoHandle;
  OpenMode Mode = OpenMode::Read;
  int64_t Position = 0;
};

class IoErrorLatch {
 public:
  explicit IoErrorLatch(FileSystem& files) : files_(files) {}
  IoErrorLatch(const IoErrorLatch&) = delete;
  IoErrorLatch& operator=(const IoErrorLatch&) = delete;

  // The code held (0 when none); empties the latch.
  int TakeIoError();
  int Held() const { return code_; }
  // Latches `code` as if an operation had failed with it.
  void Fail(int code);

  // Binds `file` to `path` and opens it; an open handle of `file` is closed
  // first. Opening a missing file fails with kNotFound.
  void Open(File& file, const std::string& path, OpenMode mode);
  void Create(File& file, const std::string& path);
  // Reads exactly n bytes; fewer latches kShortRead. Unread bytes are zero.
  void ReadExact(File& file, void* buffer, size_t n);
  // Reads up to n bytes and returns how many were read (0 at the end).
  size_t ReadSome(File& file, void* buffer, size_t n);
  // Writes n bytes; fewer latches kShortWrite.
  void Write(File& file, const void* data, size_t n);
  void Write(File& file, const std::string& text) { Write(file, text.data(), text.size()); }
  void Seek(File& file, int64_t position);
  int64_t Position(const File& file) const;
  int64_t Size(File& file);
  bool AtEnd(File& file);
  void Close(File& file);
  void Delete(const std::string& path);
  void Rename(const std::string& from, const std::string& to);
  void RenameReplace(const std::string& from, const std::string& to);
  void CopyAttributes(File& from, File& to);

  // Closes a handle that a skipped close left open, outside the latch rules:
  // a message's handling ends with every file it opened released.
  void Release(File& file);

  FileSystem& Files() { return files_; }
  // The text for a latched code, for messages to a person.
  std::string ErrorText(int code) const;

 private:
  bool Skip() const { return code_ != 0; }
  bool Latch(int code);  // true when `code` failed and is now held
  bool CheckOpen(const File& file);

  FileSystem& files_;
  int code_ = 0;
};

}  // namespace gate
