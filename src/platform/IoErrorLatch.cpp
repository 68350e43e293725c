/*
 * Puts one gate in front of the file system's calls. A typical operation first asks Skip, then
 * CheckOpen if it works on an open file, calls files_, and passes the answer to Latch with the
 * path to name in a message. So a caller can run a whole sequence and ask once at its end whether
 * it failed, but must not take a neutral answer such as 0 or false for proof of success or
 * failure. Read and write positions live in File and are handed over with the call, so a skipped
 * or failed call does not move them.
 */
#include "platform/IoErrorLatch.h"

#include <cstring>

namespace gate {

// Clears the path too, so a caller that wants it copies FailedPath first; SetAside declares path_
// before code_ for that reason.
int IoErrorLatch::TakeIoError() {
  int code = code_;
  code_ = 0;
  failed_path_.clear();
  return code;
}

void IoErrorLatch::Fail(int code, const std::string& path) {
  // The first failure stays: when a read fails with code 5, ReadExact's later kShortRead is
  // dropped here and 5 is still reported.
  if (code_ != 0 || code == 0) return;
  code_ = code;
  failed_path_ = path;
}

bool IoErrorLatch::Latch(int code, const std::string& path) {
  if (code == 0) return false;
  Fail(code, path);
  return true;
}

bool IoErrorLatch::CheckOpen(const File& file) {
  if (file.Handle != kNoHandle) return true;
  Fail(kFileNotOpen, file.Path);
  return false;
}

void IoErrorLatch::Bind(File& file, const std::string& path, OpenMode mode) {
  // Must come before the fields are overwritten, or an old open handle would stay with a file that
  // now carries another path and mode.
  Release(file);
  file.Owner = this;
  file.Path = path;
  file.Mode = mode;
  file.Position = 0;
}

void IoErrorLatch::Open(File& file, const std::string& path, OpenMode mode) {
  if (Skip()) return;
  Bind(file, path, mode);
  // Filled through a local, so a failed open leaves file.Handle at kNoHandle while Path already
  // names the file for later messages.
  FileHandle handle = kNoHandle;
  if (!Latch(files_.Open(path, mode, &handle), path)) file.Handle = handle;
}

void IoErrorLatch::CreateAnew(File& file, const std::string& path, const File* like) {
  if (Skip()) return;
  Bind(file, path, OpenMode::ReadWrite);
  FileHandle handle = kNoHandle;
  auto create = [&] {
    return like != nullptr && like->Handle != kNoHandle ? files_.CreateLike(path, like->Handle, &handle)
                                                        : files_.Create(path, &handle);
  };
  int code = create();
  if (code != 0) {
    // The name is taken (or the folder refuses); clear it and try once more,
    // reporting what stops the second try.
    const int removed = files_.Delete(path);
    // kNotFound means the name is free by now, so the second try decides. This calls files_.Delete
    // directly because the member would latch that harmless answer.
    if (removed != 0 && removed != kNotFound) {
      Latch(removed, path);
      return;
    }
    code = create();
  }
  if (!Latch(code, path)) file.Handle = handle;
}

// The size is asked just when nothing came. In a file of 100 bytes, an empty read at position 100
// is the plain end, one at 60 latches kShortRead.
size_t IoErrorLatch::ReadSome(File& file, void* buffer, size_t n) {
  if (Skip() || !CheckOpen(file)) return 0;
  size_t got = 0;
  if (Latch(files_.Read(file.Handle, file.Position, buffer, n, &got), file.Path)) return 0;
  // Nothing before the end the file has is an early end of its data, never
  // its end.
  if (got == 0 && n > 0 && file.Position < Size(file)) Fail(kShortRead, file.Path);
  file.Position += static_cast<int64_t>(got);
  return got;
}

void IoErrorLatch::ReadExact(File& file, void* buffer, size_t n) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < n) {
    size_t got = ReadSome(file, out + total, n - total);
    if (got == 0) break;
    total += got;
  }
  // Also reached when the latch was held on entry: total is then 0 and the whole buffer is zeroed,
  // so the caller never sees stale bytes. With n = 10 and 6 bytes read, bytes 6 to 9 are cleared.
  if (total < n) {
    std::memset(out + total, 0, n - total);
    Fail(kShortRead, file.Path);
  }
}

void IoErrorLatch::Write(File& file, const void* data, size_t n) {
  if (Skip() || !CheckOpen(file)) return;
  size_t total = 0;
  auto* in = static_cast<const unsigned char*>(data);
  while (total < n) {
    size_t put = 0;
    // Both append modes write at the file's end, wherever another program
    // has moved it meanwhile.
    const bool append = file.Mode == OpenMode::Append || file.Mode == OpenMode::AppendCreate;
    // A negative offset asks for a write at the end. Position still grows by what was put, so
    // without a Seek it counts the bytes appended since the open, not the place in the file.
    const int64_t at = append ? -1 : file.Position;
    if (Latch(files_.Write(file.Handle, at, in + total, n - total, &put), file.Path)) return;
    // Without this a write that takes nothing and reports no error would loop forever; it ends as
    // kShortWrite below.
    if (put == 0) break;
    total += put;
    file.Position += static_cast<int64_t>(put);
  }
  if (total < n) Fail(kShortWrite, file.Path);
}

bool IoErrorLatch::CopyRange(File& from, File& to, int64_t n) {
  // True means that no copy through a buffer is wanted, not that the bytes arrived: a held or new
  // failure answers true as well, and the latch tells them apart.
  if (Skip() || !CheckOpen(from) || !CheckOpen(to)) return true;
  while (n > 0) {
    size_t copied = 0;
    const int code = files_.CopyRange(from.Handle, from.Position, to.Handle, to.Position,
                                      static_cast<size_t>(n), &copied);
    if (code == kNotSupported) return false;
    if (Latch(code, to.Path)) return true;
    if (copied == 0) {
      Fail(kShortRead, from.Path);
      return true;
    }
    from.Position += static_cast<int64_t>(copied);
    to.Position += static_cast<int64_t>(copied);
    n -= static_cast<int64_t>(copied);
  }
  return true;
}

void IoErrorLatch::Seek(File& file, int64_t position) {
  if (Skip() || !CheckOpen(file)) return;
  file.Position = position;
}

// 0 stands for an empty file as well as for a failure; Held tells which.
int64_t IoErrorLatch::Size(File& file) {
  if (Skip() || !CheckOpen(file)) return 0;
  int64_t size = 0;
  if (Latch(files_.Size(file.Handle, &size), file.Path)) return 0;
  return size;
}

void IoErrorLatch::Flush(File& file) {
  if (Skip() || !CheckOpen(file)) return;
  Latch(files_.Flush(file.Handle), file.Path);
}

void IoErrorLatch::Close(File& file) {
  if (Skip() || !CheckOpen(file)) return;
  FileHandle handle = file.Handle;
  // Given up before the close is tried, so that a failed close is not repeated by Release or
  // File's destructor on a number that may belong to another file by then.
  file.Handle = kNoHandle;
  Latch(files_.Close(handle), file.Path);
}

bool IoErrorLatch::SameFile(File& file, const std::string& path) {
  if (Skip() || !CheckOpen(file)) return false;
  bool same = false;
  return !Latch(files_.SameFile(file.Handle, path, &same), path) && same;
}

// False with *same true means that the name still leads to this file but its contents may have
// changed.
bool IoErrorLatch::SameUnchanged(File& file, const std::string& path, bool* same) {
  *same = false;
  if (Skip() || !CheckOpen(file)) return false;
  bool unchanged = false;
  return !Latch(files_.SameUnchanged(file.Handle, path, same, &unchanged), path) && unchanged;
}

void IoErrorLatch::Truncate(File& file, int64_t size) {
  if (Skip() || !CheckOpen(file)) return;
  Latch(files_.Truncate(file.Handle, size), file.Path);
}

bool IoErrorLatch::Changed(File& file, bool status_too) {
  if (Skip() || !CheckOpen(file)) return true;
  bool changed = true;
  return Latch(files_.Changed(file.Handle, &changed, status_too), file.Path) || changed;
}

bool IoErrorLatch::Exchange(const std::string& a, const std::string& b) {
  if (Skip()) return true;
  const int code = files_.Exchange(a, b);
  if (code == kNotSupported) return false;
  // A missing name is put down to `a`, any other failure to `b`. True covers failures too; false
  // is kept for the caller's fallback.
  Latch(code, code == kNotFound ? a : b);
  return true;
}

bool IoErrorLatch::Replace(const std::string& from, const std::string& to) {
  if (Skip()) return false;
  const int code = files_.Replace(from, to);
  // kNotFound is taken to mean the source is gone; other failures name the destination.
  return !Latch(code, code == kNotFound ? from : to);
}

bool IoErrorLatch::Rename(const std::string& from, const std::string& to) {
  if (Skip()) return false;
  const int code = files_.Rename(from, to);
  return !Latch(code, code == kNotFound ? from : to);
}

bool IoErrorLatch::Delete(const std::string& path) {
  if (Skip()) return false;
  // A name already missing counts as a failure here and latches kNotFound.
  return !Latch(files_.Delete(path), path);
}

void IoErrorLatch::SyncFileSystems(const std::string& a, const std::string& b) {
  if (Skip()) return;
  Latch(files_.SyncFileSystems(a, b), a);
}

void IoErrorLatch::FlushDir(const std::string& dir) {
  if (Skip()) return;
  Latch(files_.FlushDir(dir), dir);
}

void IoErrorLatch::CopyAttributes(File& from, File& to) {
  if (Skip() || !CheckOpen(from) || !CheckOpen(to)) return;
  Latch(files_.CopyAttributes(from.Handle, to.Handle), to.Path);
}

void IoErrorLatch::Release(File& file) {
  if (file.Handle == kNoHandle) return;
  // Nothing to report: the handling has ended, and the handle is free
  // whatever the close answers.
  static_cast<void>(files_.Close(file.Handle));
  file.Handle = kNoHandle;
}

bool IoErrorLatch::Identity(File& file, FileIdentity* id) {
  if (Skip() || !CheckOpen(file)) return false;
  return !Latch(files_.Identity(file.Handle, id), file.Path);
}

bool IoErrorLatch::IdentityOf(const std::string& path, FileIdentity* id) {
  if (Skip()) return false;
  return !Latch(files_.IdentityOf(path, id), path);
}

void IoErrorLatch::WriteRunNote(const std::string& lock_path, std::string_view text, bool flush) {
  if (Skip()) return;
  Latch(files_.WriteRunNote(text, flush), lock_path);
}

std::string IoErrorLatch::ReadRunNote(const std::string& lock_path) {
  std::string text;
  if (Skip()) return text;
  // A read that fails midway may have left part of the note; the caller gets the whole text or
  // none.
  if (Latch(files_.ReadRunNote(&text), lock_path)) text.clear();
  return text;
}

void IoErrorLatch::Discard(const std::string& path) {
  // Only ever a scratch file of this run's own making; should it stay, the
  // next rewrite removes it first.
  static_cast<void>(files_.Delete(path));
}

std::string IoErrorLatch::ErrorText(int code) const {
  switch (code) {
    case kShortRead: return "short read";
    case kForeignOwner: return "it belongs to another user";
    case kShortWrite: return "short write";
    case kFileNotOpen: return "file not open";
    case kNotRegularFile: return "not a regular file";
    case kNotSupported: return "not supported here";
    case kLockHeld: return "held by another run";
    case kReadOnly: return "read-only";
    case kUntrustedLink: return "a symbolic link that belongs to neither this user nor the folder's owner";
    // The gate's own codes are answered above because the system's error table does not know them;
    // kNotFound and system codes go on to the file system.
    default: return files_.ErrorText(code);
  }
}

}  // namespace gate
