#pragma once
// A view of a file system that refuses every change: for a dry run, which
// must judge messages with the gate's own code and leave every byte as it
// was. Opening a file for reading and writing is let through (it changes
// nothing, and a read-only message must fail it as it does for the gate);
// every write, creation, removal, rename and flush is refused.

#include "platform/FileSystem.h"

namespace gate {

class ReadOnlyFileSystem final : public FileSystem {
 public:
  // The code of every refused call.
  static constexpr int kRefused = Code(GateFailure::Refused);

  explicit ReadOnlyFileSystem(FileSystem& base) : base_(base) {}

  int Open(const std::string& path, OpenMode mode, FileHandle* handle) override {
    if (mode == OpenMode::Append || mode == OpenMode::AppendCreate) return kRefused;
    return base_.Open(path, mode, handle);
  }
  int Create(const std::string&, FileHandle*) override { return kRefused; }
  int CreateLike(const std::string&, FileHandle, FileHandle*) override { return kRefused; }
  int Read(FileHandle handle, int64_t offset, void* buffer, size_t n, size_t* got) override {
    return base_.Read(handle, offset, buffer, n, got);
  }
  int Write(FileHandle, int64_t, const void*, size_t, size_t*) override { return kRefused; }
  int Size(FileHandle handle, int64_t* size) override { return base_.Size(handle, size); }
  int CopyRange(FileHandle, int64_t, FileHandle, int64_t, size_t, size_t*) override {
    return kRefused;
  }
  int Flush(FileHandle) override { return kRefused; }
  int Close(FileHandle handle) override { return base_.Close(handle); }
  int SameFile(FileHandle handle, const std::string& path, bool* same) override {
    return base_.SameFile(handle, path, same);
  }
  int Truncate(FileHandle, int64_t) override { return kRefused; }
  int Changed(FileHandle handle, bool* changed, bool status_too) override {
    return base_.Changed(handle, changed, status_too);
  }
  int SameUnchanged(FileHandle handle, const std::string& path, bool* same, bool* unchanged) override {
    return base_.SameUnchanged(handle, path, same, unchanged);
  }
  int Delete(const std::string&) override { return kRefused; }
  int Exchange(const std::string&, const std::string&) override { return kRefused; }
  int Rename(const std::string&, const std::string&) override { return kRefused; }
  int Replace(const std::string&, const std::string&) override { return kRefused; }
  int FlushDir(const std::string&) override { return kRefused; }
  int SyncFileSystems(const std::string&, const std::string&) override { return kRefused; }
  int CopyAttributes(FileHandle, FileHandle) override { return kRefused; }
  int HoldFolder(const std::string& dir) override { return base_.HoldFolder(dir); }
  std::unique_ptr<DirectorySearch> Search(const std::string& pattern) override {
    return base_.Search(pattern);
  }
  // A dry run holds no lock: it must never keep the gate waiting.
  int LockRun(const std::string&, bool* made) override {
    *made = false;
    return 0;
  }
  void UnlockRun() override {}
  bool OutOfSpace(int code) const override { return base_.OutOfSpace(code); }
  int OwnerOf(const std::string& path, Ownership* owner) override { return base_.OwnerOf(path, owner); }
  bool Superuser() const override { return base_.Superuser(); }
  int Identity(FileHandle handle, FileIdentity* id) override { return base_.Identity(handle, id); }
  int IdentityOf(const std::string& path, FileIdentity* id) override { return base_.IdentityOf(path, id); }
  int WriteRunNote(std::string_view, bool) override { return kRefused; }
  int ReadRunNote(std::string*) override { return kRefused; }
  std::string NativePath(const std::string& path) const override { return base_.NativePath(path); }
  std::string ErrorText(int code) const override {
    return code == kRefused ? "refused by the dry run" : base_.ErrorText(code);
  }

 private:
  FileSystem& base_;
};

}  // namespace gate
