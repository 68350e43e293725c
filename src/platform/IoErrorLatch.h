#pragma once
// The I/O error latch: every file operation of the gate passes through here.
// The first failure stores its code (and the path it struck); while a code
// is held every further file operation does nothing and answers that it
// did nothing (reads deliver no byte, sizes answer 0, a removal or rename
// answers false), and the questions answer what leaves a message alone
// (SameFile and SameUnchanged false, Changed true), until TakeIoError
// empties the latch. Release and Discard work outside these rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/FileSystem.h"

namespace gate {

class IoErrorLatch;

// A file variable: the path it is bound to, its handle while open and the
// position of the next read or write. It owns its handle: one left open
// when it ends (a path that a failure cut short) is closed then, outside
// the latch rules, so that no path can leak it.
struct File {
  std::string Path;
  FileHandle Handle = kNoHandle;
  OpenMode Mode = OpenMode::Read;
  int64_t Position = 0;
  IoErrorLatch* Owner = nullptr;  // the latch that opened it

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept { *this = std::move(other); }
  File& operator=(File&& other) noexcept;
};

class IoErrorLatch {
 public:
  explicit IoErrorLatch(FileSystem& files) : files_(files) {}
  IoErrorLatch(const IoErrorLatch&) = delete;
  IoErrorLatch& operator=(const IoErrorLatch&) = delete;

  // The code held (0 when none); empties the latch.
  [[nodiscard]] int TakeIoError();
  int Held() const { return code_; }
  // The path of the operation whose failure is held, for messages to a
  // person; empty when the latch is empty or the failure had no path.
  const std::string& FailedPath() const { return failed_path_; }
  // Latches `code` as if an operation on `path` had failed with it.
  void Fail(int code, const std::string& path = std::string());

  // Binds `file` to `path` and opens it; an open handle of `file` is closed
  // first. Opening a missing file fails with kNotFound, and anything but a
  // regular file with kNotRegularFile.
  void Open(File& file, const std::string& path, OpenMode mode);
  // Makes a new file after removing whatever stood under the name (a file,
  // a link, never a link's target); the removal is tried only when the
  // name is taken. With `like`, the file it is to replace, whose bits it
  // may be given from the start.
  void CreateAnew(File& file, const std::string& path, const File* like = nullptr);
  // Reads exactly n bytes; fewer latches kShortRead. Unread bytes are zero.
  void ReadExact(File& file, void* buffer, size_t n);
  // Reads up to n bytes and returns how many were read: 0 only at the end
  // of the file. A read that delivers nothing before the file's end is an
  // early end of the data and latches kShortRead.
  [[nodiscard]] size_t ReadSome(File& file, void* buffer, size_t n);
  // Writes n bytes; fewer latches kShortWrite.
  void Write(File& file, const void* data, size_t n);
  void Write(File& file, const std::string& text) { Write(file, text.data(), text.size()); }
  // Copies exactly n bytes from `from` to `to`, each at its position,
  // inside the system. False, with nothing copied and nothing latched,
  // when the system cannot: the caller then copies through a buffer. An
  // end of `from` before n bytes latches kShortRead.
  [[nodiscard]] bool CopyRange(File& from, File& to, int64_t n);
  void Seek(File& file, int64_t position);
  [[nodiscard]] int64_t Size(File& file);
  // Puts the file's data on the disk.
  void Flush(File& file);
  // Starts putting it there, without waiting; outside the latch rules, as
  // it can neither fail nor promise anything.
  void StartFlush(File& file) {
    if (!Skip() && file.Handle != kNoHandle) files_.StartFlush(file.Handle);
  }
  void Close(File& file);
  // Whether `path` names the file open as `file`; false too when the
  // question fails (and the failure is latched).
  [[nodiscard]] bool SameFile(File& file, const std::string& path);
  // Whether `path` names the file open as `file` (*same), and it is as its
  // open found it (size and modification time); false too when the
  // question fails (and the failure is latched).
  [[nodiscard]] bool SameUnchanged(File& file, const std::string& path, bool* same);
  // Whether the file open as `file` was written by anyone since its open
  // (its size or modification time differ, and with `status_too` its
  // status change time); true too when the question fails (and the
  // failure is latched).
  [[nodiscard]] bool Changed(File& file, bool status_too);
  // Cuts the file back to `size` bytes.
  void Truncate(File& file, int64_t size);
  // Removes the name; whether it was done.
  bool Delete(const std::string& path);
  // Swaps the files under two names in one step. False, with nothing done
  // and nothing latched, where the system cannot.
  [[nodiscard]] bool Exchange(const std::string& a, const std::string& b);
  // Puts `from` in the place of `to`, replacing what stood there; whether
  // it was done.
  bool Replace(const std::string& from, const std::string& to);
  // Gives `from` the free name `to`; an existing `to` is a failure.
  // Whether it was done.
  bool Rename(const std::string& from, const std::string& to);
  // A search of the folder's names, which is no file operation.
  [[nodiscard]] std::unique_ptr<DirectorySearch> Search(const std::string& pattern) {
    return files_.Search(pattern);
  }
  // Puts the entries of the folder `dir` on the disk.
  void FlushDir(const std::string& dir);
  // Whether the file systems are flushed in one step (SyncFileSystems) in
  // place of each file and folder; and that step, for the file systems of
  // the folders `a` and `b` (a failure names `a`).
  bool SyncsFileSystems() const { return files_.SyncsFileSystems(); }
  void SyncFileSystems(const std::string& a, const std::string& b);
  void CopyAttributes(File& from, File& to);

  // The identity of the file open as `file`; false, and *id untouched, when
  // it is not known (a failure is latched).
  bool Identity(File& file, FileIdentity* id);
  // The identity of the regular file under `path`, a link not followed; a
  // missing name latches kNotFound, anything else kNotRegularFile.
  bool IdentityOf(const std::string& path, FileIdentity* id);
  // The run's note in the lock's file at `lock_path` (named in a failure):
  // written in place of what it held, on the disk with `flush`; read.
  void WriteRunNote(const std::string& lock_path, std::string_view text, bool flush);
  [[nodiscard]] std::string ReadRunNote(const std::string& lock_path);

  // Closes a handle that a skipped close left open, outside the latch rules:
  // a message's handling ends with every file it opened released.
  void Release(File& file);
  // Removes a file that the handling made and no longer needs, outside the
  // latch rules; a failure is not reported.
  void Discard(const std::string& path);

  // The path as the operating system names it, for messages to a person.
  std::string NativePath(const std::string& path) const { return files_.NativePath(path); }
  // The text for a latched code, for messages to a person.
  std::string ErrorText(int code) const;
  // Whether a latched code says that the disk or the quota is full.
  bool OutOfSpace(int code) const { return files_.OutOfSpace(code); }

 private:
  bool Skip() const { return code_ != 0; }
  bool Latch(int code, const std::string& path);  // true when `code` failed and is now held
  bool CheckOpen(const File& file);
  // Releases `file` and binds it to `path`, at position 0, not yet open.
  void Bind(File& file, const std::string& path, OpenMode mode);

  FileSystem& files_;
  int code_ = 0;
  std::string failed_path_;
};

// The failure the latch holds, set aside while something else is tried
// (a cut-back, a swap back): the latch is empty in between, and when this
// ends the failure set aside is held again, in place of whatever the
// attempt left there.
class SetAside {
 public:
  explicit SetAside(IoErrorLatch& io) : io_(io), path_(io.FailedPath()), code_(io.TakeIoError()) {}
  ~SetAside() {
    static_cast<void>(io_.TakeIoError());
    if (code_ != 0) io_.Fail(code_, path_);
  }
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;

  // What the attempt has left so far, taken out of the latch (0: nothing
  // failed), with the path it struck.
  int TakeAttempt(std::string* path) {
    *path = io_.FailedPath();
    return io_.TakeIoError();
  }

 private:
  IoErrorLatch& io_;
  std::string path_;
  int code_;
};

inline File::~File() {
  if (Handle != kNoHandle && Owner != nullptr) Owner->Release(*this);
}

inline File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  if (Handle != kNoHandle && Owner != nullptr) Owner->Release(*this);
  Path = std::move(other.Path);
  Handle = other.Handle;
  Mode = other.Mode;
  Position = other.Position;
  Owner = other.Owner;
  other.Handle = kNoHandle;
  return *this;
}

}  // namespace gate
