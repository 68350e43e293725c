#pragma once
// An in-memory file system with an explicit directory order: entries are
// listed in the order they were made. Paths are taken as given, "\"
// separated, and compared exactly.
//
// It also keeps what a power cut would leave, in the spirit of SQLite's
// crash-test VFS. Each file has its written data and its durable data (as
// of its last Flush); each change of a name (made, moved, removed) goes
// into a journal, and FlushDir commits the whole journal, as a journalling
// file system's commit does. CrashImages() gives the states the disk may
// hold after a power cut now: the committed names with any subset of the
// journal since (applied in order; a change whose source has gone is
// void), each file holding its durable data only.

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace gate::test {

class MemoryFileSystem final : public FileSystem {
  friend class LiveMemorySearch;

 public:
  struct Inode {
    std::string Data;
    std::string Durable;
    bool ReadOnly = false;
    uint64_t Version = 0;  // counts the writes, as a modification time would
    unsigned Owner = 0, Mode = 0644;
    uint64_t Id = 0;  // its identity, kept across a power cut
  };
  struct Node {
    std::shared_ptr<Inode> File;  // null for a directory
    uint64_t Made = 0;            // when the name was made, for LiveSearch
  };
  // Path to contents of every file; folders are left out.
  using Image = std::map<std::string, std::string>;
  // Path to the identity of every file of an image.
  using ImageIds = std::map<std::string, uint64_t>;

  // Files and folders made here are durable at once, as files that were on
  // the disk before the run.
  void AddDir(const std::string& path);
  // With `id`, the file has that identity (one it had before a power cut).
  void AddFile(const std::string& path, std::string data, bool read_only = false, uint64_t id = 0);
  bool Has(const std::string& path) const { return nodes_.count(path) != 0; }
  std::string Contents(const std::string& path) const;
  // Names in `dir` (with its trailing "\"), in directory order.
  std::vector<std::string> Names(const std::string& dir) const;
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

  // With LiveSearch, a search reports the entries as they are when it is
  // asked, a name made anew (a message rebuilt under its name) once more,
  // as some folders' listings do; otherwise the names at its start.
  bool LiveSearch = false;

  // With NoExchange, Exchange answers that the system cannot swap names.
  bool NoExchange = false;
  // Folders whose names have been put on the disk, in order.
  std::vector<std::string> FlushedDirs;
  // A writer's append to a file, as another program does, outside every
  // handle.
  void Append(const std::string& path, const std::string& data);
  // The owner and mode a file has, or is to be made with.
  Inode* InodeOf(const std::string& path);

  // The states a power cut now may leave: every one while there are at
  // most `most`, else `most` of them chosen the same way on every call.
  // With `ids`, each image's identities too.
  std::vector<Image> CrashImages(size_t most = 4096, std::vector<ImageIds>* ids = nullptr) const;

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
  // With OneCommit, the file system is flushed as a whole, as Linux's
  // syncfs does: every file's data and every name change.
  bool OneCommit = false;
  bool SyncsFileSystems() const override { return OneCommit; }
  int SyncFileSystems(const std::string& a, const std::string& b) override;
  int CopyAttributes(FileHandle from, FileHandle to) override;
  int HoldFolder(const std::string&) override { return 0; }
  std::unique_ptr<DirectorySearch> Search(const std::string& pattern) override;
  // The run lock answers that another run holds it this many times (for
  // ever when negative), then is taken.
  int LockRefusals = 0;
  // When not 0, the lock fails with this code as a system's would.
  int LockFailsWith = 0;
  // Once taken, the lock's file holds the run's note; it is made where
  // absent, as a name change like any other.
  int LockRun(const std::string& lock_path, bool* made) override;
  void UnlockRun() override { lock_path_.clear(); }
  int Identity(FileHandle handle, FileIdentity* id) override;
  int IdentityOf(const std::string& path, FileIdentity* id) override;
  int WriteRunNote(std::string_view text, bool flush) override;
  int ReadRunNote(std::string* text) override;
  std::string NativePath(const std::string& path) const override { return path; }
  std::string ErrorText(int code) const override { return "error " + std::to_string(code); }
  // With a limit, a write that would take the bytes of all files beyond
  // it fails with ENOSPC, as a full disk does.
  int64_t SpaceLimit = -1;
  int64_t SpaceUsed() const;
  bool OutOfSpace(int code) const override { return code == ENOSPC; }

 private:
  struct Handle {
    std::shared_ptr<Inode> File;
    bool Writable;
    uint64_t OpenedVersion = 0;
    size_t OpenedSize = 0;
  };
  // A change of names: Made (From, with its node), Removed (From),
  // Replaced (From over To) or Exchanged (From with To).
  struct Change {
    enum Kind { Made, Removed, Replaced, Exchanged } What;
    std::string From, To;
    Node Made_;
    // The files the names held when the change was made: in a crash image
    // it applies only to those, never to files that a change left out of
    // the image would have put there.
    std::shared_ptr<Inode> FromFile, ToFile;
  };
  static std::string DirOf(const std::string& path);
  static std::string NameOf(const std::string& path);
  bool DirExists(const std::string& path) const;
  void Link(const std::string& path, Node node);
  void Unlink(const std::string& path);
  // Puts on the disk the name changes that touch the folder `dir`.
  void Commit(const std::string& dir);
  void CommitAll();
  static bool Touches(const Change& change, const std::string& dir);
  static void Apply(std::map<std::string, Node>& names, const Change& change);

  std::shared_ptr<Inode> NewInode();

  std::map<std::string, Node> nodes_;
  uint64_t next_id_ = 1;
  std::string lock_path_;  // while the lock is held
  std::map<std::string, std::vector<std::string>> order_;  // dir -> names
  std::map<FileHandle, Handle> handles_;
  FileHandle next_handle_ = 3;
  uint64_t made_ = 0;
  std::map<std::string, Node> committed_;  // the names as of the last commit
  std::vector<Change> journal_;            // changes since
};

}  // namespace gate::test
