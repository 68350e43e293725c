#include "support/FaultFileSystem.h"

#include <algorithm>
#include <cstdlib>

#include "support/ListSearch.h"

namespace gate::test {

// `k` is compared with the count since construction, which nothing resets: after 5 operations, the
// next one is 6. A `k` of 0 disarms it.
void FaultFileSystem::FailAt(int k, int code, bool persistent) {
  fail_at_ = k;
  fail_code_ = code;
  persistent_ = persistent;
}

void FaultFileSystem::FailNext(FileOp op, int code, std::string path_part) {
  next_armed_ = true;
  next_op_ = op;
  next_code_ = code;
  next_path_ = std::move(path_part);
}

std::string FaultFileSystem::PathOf(FileHandle handle) const {
  auto it = paths_.find(handle);
  return it == paths_.end() ? std::string() : it->second;
}

int FaultFileSystem::Check(FileOp op, const std::string& path) {
  // Counted and logged before the hook and the failures, so the log also holds operations that
  // then fail, and Before sees a count that includes its own operation.
  ++count_;
  log_.push_back(std::string(FileOpName(op)) + " " + path);
  if (Before) Before(op, path);
  // _Exit runs no destructors or atexit handlers, so nothing tidies up on the way out. The
  // operation itself has not reached the base yet.
  if (stop_at_ != 0 && count_ == stop_at_) std::_Exit(kStopExitCode);
  // With fail_at_ 3, the third operation fails; when persistent, so do the fourth, the fifth and
  // so on. This test comes first, so a FailNext matching the same operation stays armed for a
  // later one.
  if (fail_at_ != 0 && (count_ == fail_at_ || (persistent_ && count_ > fail_at_))) {
    ++fired_;
    return fail_code_;
  }
  if (next_armed_ && op == next_op_ && path.find(next_path_) != std::string::npos) {
    next_armed_ = false;
    ++fired_;
    return next_code_;
  }
  return 0;
}


// Listing does not go through Check, so it is neither counted nor logged. For a sorted result the
// base search is read to its end first, which fixes the names before this returns.
std::unique_ptr<DirectorySearch> FaultFileSystem::Search(const std::string& pattern) {
  std::unique_ptr<DirectorySearch> search = base_.Search(pattern);
  if (!SortedSearch) return search;
  std::vector<ListSearch::Entry> names;
  std::string name;
  int end;
  while ((end = search->Next(&name)) == 0) names.push_back({name, search->Kind()});
  std::sort(names.begin(), names.end(),
            [](const ListSearch::Entry& a, const ListSearch::Entry& b) { return a.Name < b.Name; });
  if (ListingFailsWith != 0) end = ListingFailsWith;
  return std::make_unique<ListSearch>(std::move(names), search->Error(), end);
}

int FaultFileSystem::Open(const std::string& path, OpenMode mode, FileHandle* handle) {
  if (int code = Check(FileOp::Open, path)) return code;
  int code = base_.Open(path, mode, handle);
  if (code == 0) paths_[*handle] = path;
  return code;
}

int FaultFileSystem::Create(const std::string& path, FileHandle* handle) {
  if (int code = Check(FileOp::Create, path)) return code;
  int code = base_.Create(path, handle);
  if (code == 0) paths_[*handle] = path;
  return code;
}

int FaultFileSystem::CreateLike(const std::string& path, FileHandle like, FileHandle* handle) {
  // Counted and logged as a Create, so a FailNext of that kind catches both ways to make a file.
  if (int code = Check(FileOp::Create, path)) return code;
  int code = base_.CreateLike(path, like, handle);
  if (code == 0) paths_[*handle] = path;
  return code;
}

int FaultFileSystem::Read(FileHandle handle, int64_t offset, void* buffer, size_t n,
                          size_t* got) {
  if (int code = Check(FileOp::Read, PathOf(handle))) {
    if (code != kShortRead) return code;
    *got = 0;  // an early end of the data
    return 0;
  }
  return base_.Read(handle, offset, buffer, n, got);
}

int FaultFileSystem::Write(FileHandle handle, int64_t offset, const void* data, size_t n,
                           size_t* put) {
  if (int code = Check(FileOp::Write, PathOf(handle))) {
    // Part of the data reaches the file before the failure, as on a disk
    // that fills up.
    size_t half = n / 2, stored = 0;
    // With n = 10, 5 bytes go to the base; with n = 1, half is 0 and nothing is written. An error
    // from the base is dropped here: the injected code still decides the answer.
    if (half > 0 && base_.Write(handle, offset, data, half, &stored) != 0) stored = 0;
    if (code != kShortWrite) return code;
    // A short write tells what it stored.
    *put = stored;
    return 0;
  }
  return base_.Write(handle, offset, data, n, put);
}

int FaultFileSystem::CopyRange(FileHandle from, int64_t from_offset, FileHandle to,
                               int64_t to_offset, size_t n, size_t* copied) {
  if (int code = Check(FileOp::CopyRange, PathOf(to))) {
    if (code != kShortRead) return code;
    *copied = 0;  // an early end of the data
    return 0;
  }
  return base_.CopyRange(from, from_offset, to, to_offset, n, copied);
}

int FaultFileSystem::Size(FileHandle handle, int64_t* size) {
  if (int code = Check(FileOp::Size, PathOf(handle))) return code;
  return base_.Size(handle, size);
}

int FaultFileSystem::Close(FileHandle handle) {
  // Looked up before the erase, after which PathOf would no longer find the handle for the log.
  std::string path = PathOf(handle);
  paths_.erase(handle);
  // As on POSIX, a failed close has still released the handle.
  if (int code = Check(FileOp::Close, path)) {
    static_cast<void>(base_.Close(handle));
    return code;
  }
  return base_.Close(handle);
}

int FaultFileSystem::Delete(const std::string& path) {
  if (int code = Check(FileOp::Delete, path)) return code;
  return base_.Delete(path);
}

// With handles on A and B, an exchange turns A into B and B into A; the `else` keeps a path from
// being changed back at once. Without `exchanged`, a handle on the overwritten file keeps the name
// `to`.
void FaultFileSystem::Moved(const std::string& from, const std::string& to, bool exchanged) {
  for (auto& [handle, path] : paths_) {
    if (path == from) {
      path = to;
    } else if (exchanged && path == to) {
      path = from;
    }
  }
}

int FaultFileSystem::Exchange(const std::string& a, const std::string& b) {
  if (int code = Check(FileOp::Exchange, a + " " + b)) return code;
  // Tested after Check, so a refused exchange still takes a number in the count and an entry in
  // the log.
  if (NoExchange) return kNotSupported;
  const int code = base_.Exchange(a, b);
  if (code == 0) Moved(a, b, true);
  return code;
}

int FaultFileSystem::Replace(const std::string& from, const std::string& to) {
  if (int code = Check(FileOp::Replace, from + " " + to)) return code;
  const int code = base_.Replace(from, to);
  if (code == 0) Moved(from, to, false);
  return code;
}

int FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  if (int code = Check(FileOp::Rename, from + " " + to)) return code;
  const int code = base_.Rename(from, to);
  if (code == 0) Moved(from, to, false);
  return code;
}

int FaultFileSystem::Changed(FileHandle handle, bool* changed, bool status_too) {
  if (int code = Check(FileOp::Changed, PathOf(handle))) return code;
  return base_.Changed(handle, changed, status_too);
}

int FaultFileSystem::Truncate(FileHandle handle, int64_t size) {
  if (int code = Check(FileOp::Truncate, PathOf(handle))) return code;
  return base_.Truncate(handle, size);
}

int FaultFileSystem::Flush(FileHandle handle) {
  if (int code = Check(FileOp::Flush, PathOf(handle))) return code;
  return NoSync ? 0 : base_.Flush(handle);
}

int FaultFileSystem::SameUnchanged(FileHandle handle, const std::string& path, bool* same,
                                   bool* unchanged) {
  if (int code = Check(FileOp::SameFile, path)) return code;
  if (int err = base_.SameUnchanged(handle, path, same, unchanged); err != 0 || !*same) return err;
  // The second count comes only when the base succeeded and found the same file, so a call takes
  // two numbers then and one otherwise. A failure injected here comes after the base has answered.
  if (int code = Check(FileOp::Changed, PathOf(handle))) return code;
  return 0;
}

int FaultFileSystem::SameFile(FileHandle handle, const std::string& path, bool* same) {
  if (int code = Check(FileOp::SameFile, path)) return code;
  return base_.SameFile(handle, path, same);
}

int FaultFileSystem::FlushDir(const std::string& dir) {
  if (int code = Check(FileOp::FlushDir, dir)) return code;
  return NoSync ? 0 : base_.FlushDir(dir);
}

int FaultFileSystem::Identity(FileHandle handle, FileIdentity* id) {
  if (int code = Check(FileOp::Identity, PathOf(handle))) return code;
  return base_.Identity(handle, id);
}

int FaultFileSystem::IdentityOf(const std::string& path, FileIdentity* id) {
  if (int code = Check(FileOp::Identity, path)) return code;
  return base_.IdentityOf(path, id);
}

int FaultFileSystem::WriteRunNote(std::string_view text, bool flush) {
  if (int code = Check(FileOp::WriteNote, "gate.lck")) return code;
  return base_.WriteRunNote(text, flush && !NoSync);
}

int FaultFileSystem::ReadRunNote(std::string* text) {
  if (int code = Check(FileOp::ReadNote, "gate.lck")) return code;
  return base_.ReadRunNote(text);
}

int FaultFileSystem::SyncFileSystems(const std::string& a, const std::string& b) {
  if (int code = Check(FileOp::SyncFs, a + " " + b)) return code;
  return NoSync ? 0 : base_.SyncFileSystems(a, b);
}

int FaultFileSystem::CopyAttributes(FileHandle from, FileHandle to) {
  if (int code = Check(FileOp::CopyAttributes, PathOf(to))) return code;
  return base_.CopyAttributes(from, to);
}

}  // namespace gate::test
