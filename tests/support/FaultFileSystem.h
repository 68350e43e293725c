#pragma once
// A file system that forwards to another and can make chosen operations
// fail, or stop the process, counting every operation it sees.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/FileOp.h"

namespace gate::test {

constexpr int kStopExitCode = 86;

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& base) : base_(base) {}

  // Fails the k-th operation (from 1) with `code`; with `persistent`, every
  // operation from k on.
  void FailAt(int k, int code, bool persistent = false);
  // Fails the next operation of kind `op` on a path containing `path_part`.
  void FailNext(FileOp op, int code, std::string path_part = "");
  // Ends the process with kStopExitCode before the k-th operation.
  void StopAt(int k) { stop_at_ = k; }
  // Called before every operation with its kind and path, as another
  // program working on the same folders would act in between.
  std::function<void(FileOp, const std::string&)> Before;
  // With NoExchange, every exchange answers that the system cannot swap
  // names, as on Windows, NFS or an older kernel.
  bool NoExchange = false;
  // With NoSync, a flush is counted and may be failed like any operation,
  // but puts nothing on the disk: for sweeps that run a gate per
  // operation, where waiting on the disk proves nothing a crash model
  // does not. The order of operations is the same either way.
  bool NoSync = false;

  int Operations() const { return count_; }
  // Handles opened through this file system and not yet closed.
  int OpenHandles() const { return static_cast<int>(paths_.size()); }
  int Fired() const { return fired_; }
  // "op path" for every operation seen, in order.
  const std::vector<std::string>& Log() const { return log_; }

  int Open(const std::string& path, OpenMode mode, FileHandle* handle) override;
  int Create(const std::string& path, FileHandle* handle) override;
  int CreateLike(const std::string& path, FileHandle like, FileHandle* handle) override;
  int Read(FileHandle handle, int64_t offset, void* buffer, size_t n, size_t* got) override;
  int Write(FileHandle handle, int64_t offset, const void* data, size_t n, size_t* put) override;
  int Size(FileHandle handle, int64_t* size) override;
  int CopyRange(FileHandle from, int64_t from_offset, FileHandle to, int64_t to_offset, size_t n,
                size_t* copied) override;
  int Flush(FileHandle handle) override;
  // A hint, passed on uncounted: the sweeps' numbering stays as it was.
  void StartFlush(FileHandle handle) override {
    if (!NoSync) base_.StartFlush(handle);
  }
  int Close(FileHandle handle) override;
  int SameFile(FileHandle handle, const std::string& path, bool* same) override;
  int Changed(FileHandle handle, bool* changed, bool status_too) override;
  // Counted as the two questions it answers, as when they are asked apart.
  int SameUnchanged(FileHandle handle, const std::string& path, bool* same, bool* unchanged) override;
  int Truncate(FileHandle handle, int64_t size) override;
  int Delete(const std::string& path) override;
  int Exchange(const std::string& a, const std::string& b) override;
  int Replace(const std::string& from, const std::string& to) override;
  int Rename(const std::string& from, const std::string& to) override;
  int FlushDir(const std::string& dir) override;
  // With PerFileFlushes, the gate is told to flush each file and folder
  // even where the system could flush its file systems at once.
  bool PerFileFlushes = false;
  bool SyncsFileSystems() const override { return !PerFileFlushes && base_.SyncsFileSystems(); }
  int SyncFileSystems(const std::string& a, const std::string& b) override;
  int CopyAttributes(FileHandle from, FileHandle to) override;
  int LockRun(const std::string& lock_path, bool* made) override {
    return base_.LockRun(lock_path, made);
  }
  int HoldFolder(const std::string& dir) override { return base_.HoldFolder(dir); }
  void UnlockRun() override { base_.UnlockRun(); }
  int Identity(FileHandle handle, FileIdentity* id) override;
  int IdentityOf(const std::string& path, FileIdentity* id) override;
  // The note's flush is the disk's own, left out under NoSync.
  int WriteRunNote(std::string_view text, bool flush) override;
  int ReadRunNote(std::string* text) override;
  // With SortedSearch, entries come in name order, so that a test can
  // say which message comes after which.
  std::unique_ptr<DirectorySearch> Search(const std::string& pattern) override;
  bool SortedSearch = true;
  // When not 0, a sorted listing fails with this code after its entries.
  int ListingFailsWith = 0;
  std::string NativePath(const std::string& path) const override {
    return base_.NativePath(path);
  }
  std::string ErrorText(int code) const override { return base_.ErrorText(code); }
  bool OutOfSpace(int code) const override { return base_.OutOfSpace(code); }
  int OwnerOf(const std::string& path, Ownership* owner) override { return base_.OwnerOf(path, owner); }
  bool Superuser() const override { return base_.Superuser(); }

 private:
  // The code to fail this operation with, or 0.
  int Check(FileOp op, const std::string& path);
  std::string PathOf(FileHandle handle) const;
  // A handle's file goes with its name: the log names it by where it is.
  void Moved(const std::string& from, const std::string& to, bool exchanged);

  FileSystem& base_;
  int count_ = 0;
  int fired_ = 0;
  int fail_at_ = 0;
  int fail_code_ = 0;
  bool persistent_ = false;
  int stop_at_ = 0;
  bool next_armed_ = false;
  FileOp next_op_ = FileOp::Open;
  int next_code_ = 0;
  std::string next_path_;
  std::map<FileHandle, std::string> paths_;
  std::vector<std::string> log_;
};

}  // namespace gate::test
