#include "platform/IoErrorLatch.h"

#include <cstring>

namespace gate {

const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::Open: return "open";
    case FileOp::Create: return "create";
    case FileOp::Read: return "read";
    case FileOp::Write: return "write";
    case FileOp::Size: return "size";
    case FileOp::Close: return "close";
    case FileOp::Delete: return "delete";
    case FileOp::Rename: return "rename";
    case FileOp::RenameReplace: return "rename-replace";
    case FileOp::CopyAttributes: return "copy-attributes";
  }
  return "?";
}

int IoErrorLatch::TakeIoError() {
  int code = code_;
  code_ = 0;
  return code;
}

void IoErrorLatch::Fail(int code) {
  if (code_ == 0) code_ = code;
}

bool IoErrorLatch::Latch(int code) {
  if (code == 0) return false;
  Fail(code);
  return true;
}

bool IoErrorLatch::CheckOpen(const File& file) {
  if (file.Handle != kNoHandle) return true;
  Fail(kFileNotOpen);
  return false;
}

void IoErrorLatch::Open(File& file, const std::string& path, OpenMode mode) {
  if (Skip()) return;
  Release(file);
  file.Path = path;
  file.Mode = mode;
  file.Position = 0;
  FileHandle handle = kNoHandle;
  if (!Latch(files_.Open(path, mode, &handle))) file.Handle = handle;
}

void IoErrorLatch::Create(File& file, const std::string& path) {
  if (Skip()) return;
  Release(file);
  file.Path = path;
  file.Mode = OpenMode::ReadWrite;
  file.Position = 0;
  FileHandle handle = kNoHandle;
  if (!Latch(files_.Create(path, &handle))) file.Handle = handle;
}

size_t IoErrorLatch::ReadSome(File& file, void* buffer, size_t n) {
  if (Skip() || !CheckOpen(file)) return 0;
  // One read: for a file, fewer bytes than asked means its end.
  size_t got = 0;
  if (Latch(files_.Read(file.Handle, file.Position, buffer, n, &got))) return 0;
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
  if (total < n) {
    std::memset(out + total, 0, n - total);
    Fail(kShortRead);
  }
}

void IoErrorLatch::Write(File& file, const void* data, size_t n) {
  if (Skip() || !CheckOpen(file)) return;
  size_t total = 0;
  auto* in = static_cast<const unsigned char*>(data);
  while (total < n) {
    size_t put = 0;
    const int64_t at = file.Mode == OpenMode::Append ? -1 : file.Position;
    if (Latch(files_.Write(file.Handle, at, in + total, n - total, &put))) return;
    if (put == 0) break;
    total += put;
    file.Position += static_cast<int64_t>(put);
  }
  if (total < n) Fail(kShortWrite);
}

void IoErrorLatch::Seek(File& file, int64_t position) {
  if (Skip() || !CheckOpen(file)) return;
  file.Position = position;
}

int64_t IoErrorLatch::Position(const File& file) const {
  if (Skip() || file.Handle == kNoHandle) return 0;
  return file.Position;
}

int64_t IoErrorLatch::Size(File& file) {
  if (Skip() || !CheckOpen(file)) return 0;
  int64_t size = 0;
  if (Latch(files_.Size(file.Handle, &size))) return 0;
  return size;
}

bool IoErrorLatch::AtEnd(File& file) {
  if (Skip()) return true;
  int64_t size = Size(file);
  return Skip() || file.Position >= size;
}

void IoErrorLatch::Close(File& file) {
  if (Skip() || !CheckOpen(file)) return;
  FileHandle handle = file.Handle;
  file.Handle = kNoHandle;
  Latch(files_.Close(handle));
}

void IoErrorLatch::Delete(const std::string& path) {
  if (Skip()) return;
  Latch(files_.Delete(path));
}

void IoErrorLatch::Rename(const std::string& from, const std::string& to) {
  if (Skip()) return;
  Latch(files_.Rename(from, to));
}

void IoErrorLatch::RenameReplace(const std::string& from, const std::string& to) {
  if (Skip()) return;
  Latch(files_.RenameReplace(from, to));
}

void IoErrorLatch::CopyAttributes(File& from, File& to) {
  if (Skip() || !CheckOpen(from) || !CheckOpen(to)) return;
  Latch(files_.CopyAttributes(from.Handle, to.Handle));
}

void IoErrorLatch::Release(File& file) {
  if (file.Handle == kNoHandle) return;
  (void)files_.Close(file.Handle);  // nothing to report: the handling has ended
  file.Handle = kNoHandle;
}

std::string IoErrorLatch::ErrorText(int code) const {
  switch (code) {
    case kShortRead: return "short read";
    case kShortWrite: return "short write";
    case kFileNotOpen: return "file not open";
    default: return files_.ErrorText(code);
  }
}

}  // namespace gate
