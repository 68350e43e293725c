#pragma once
// The POSIX implementation of the platform services. Paths arrive with "\"
// as separator and are mapped to "/" here, at the boundary.

#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Host.h"

namespace gate {

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem();
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  int Open(const std::string& path, OpenMode mode, FileHandle* handle) override;
  int Create(const std::string& path, FileHandle* handle) override;
  int CreateLike(const std::string& path, FileHandle like, FileHandle* handle) override;
  int Read(FileHandle handle, int64_t offset, void* buffer, size_t n, size_t* got) override;
  int Write(FileHandle handle, int64_t offset, const void* data, size_t n, size_t* put) override;
  int Size(FileHandle handle, int64_t* size) override;
  int CopyRange(FileHandle from, int64_t from_offset, FileHandle to, int64_t to_offset, size_t n,
                size_t* copied) override;
  int Flush(FileHandle handle) override;
  void StartFlush(FileHandle handle) override;
  int Close(FileHandle handle) override;
  int SameFile(FileHandle handle, const std::string& path, bool* same) override;
  int Changed(FileHandle handle, bool* changed, bool status_too) override;
  int SameUnchanged(FileHandle handle, const std::string& path, bool* same, bool* unchanged) override;
  int Truncate(FileHandle handle, int64_t size) override;
  int Delete(const std::string& path) override;
  int Exchange(const std::string& a, const std::string& b) override;
  int Replace(const std::string& from, const std::string& to) override;
  int Rename(const std::string& from, const std::string& to) override;
  int FlushDir(const std::string& dir) override;
  bool SyncsFileSystems() const override;
  int SyncFileSystems(const std::string& a, const std::string& b) override;
  int CopyAttributes(FileHandle from, FileHandle to) override;
  int HoldFolder(const std::string& dir) override;
  std::unique_ptr<DirectorySearch> Search(const std::string& pattern) override;
  int LockRun(const std::string& lock_path, bool* made) override;
  void UnlockRun() override;
  int Identity(FileHandle handle, FileIdentity* id) override;
  int IdentityOf(const std::string& path, FileIdentity* id) override;
  int WriteRunNote(std::string_view text, bool flush) override;
  int ReadRunNote(std::string* text) override;
  std::string NativePath(const std::string& path) const override;
  std::string ErrorText(int code) const override;
  bool OutOfSpace(int code) const override;
  int OwnerOf(const std::string& path, Ownership* owner) override;
  bool Superuser() const override { return euid_ == 0; }

 private:
  // What the open of a file learnt of it: its size stays good until the
  // first write through the handle; its owner, mode and identity until the
  // close.
  struct Known {
    bool Valid = false;    // learnt by the open
    bool Written = false;
    bool Made = false;     // made by Create in a held folder
    bool InheritsAcl = true;  // its folder has a default ACL, or may have
    unsigned MadeMode = 0;    // the permission bits it was made with
    int64_t Size = 0;
    uint64_t Device = 0, Inode = 0;
    unsigned Owner = 0, Group = 0, Mode = 0;
    struct timespec Modified = {};
    struct timespec StatusChanged = {};
  };
  Known* KnownOf(FileHandle handle);
  std::vector<Known> known_;

  // A folder held open, and what a file made in it gets for its group.
  struct Held {
    std::string Dir;  // in the gate's form, empty or ending in "\"
    int Fd = -1;
    unsigned NewGroup = 0;
    bool DefaultAcl = true;  // a file made here may inherit an access ACL
  };
  std::vector<Held> held_;
  // Where a path is to be found: a held folder and the name in it, or the
  // current folder and the whole native path.
  struct Place {
    int Dir;
    std::string Name;
    const Held* Folder;
  };
  Place Locate(const std::string& path) const;
  // For a file opened to append to: adds O_NOFOLLOW where the name is no
  // link; a link is followed only when it is this user's or the folder
  // owner's (kUntrustedLink otherwise).
  int LinkRule(const Place& place, int* flags) const;
  // The steps of Open: the flags for `mode` (and the checks it asks for
  // before the open), the code for an open that failed, and what the open
  // learnt of the file.
  int OpenFlags(const Place& place, OpenMode mode, int* flags) const;
  int OpenFailure(const Place& place, OpenMode mode, int err) const;
  void Remember(int fd, const struct stat& st);
  static bool Writes(OpenMode mode) { return mode != OpenMode::Read && mode != OpenMode::ReadNoLink; }
  // Makes a file to append to: exclusively, never through a link, mode
  // 0640 exactly, given the folder's owner and group where allowed.
  int MakeForAppending(const Place& place, FileHandle* handle);
  // The folder that holds the name of `place`; 0 or -1 with errno, as stat.
  int StatFolder(const Place& place, struct stat* folder) const;
  // Gives the file `fd` just made under `place` exactly `mode`, whatever the
  // umask, and its folder's owner and group where this process may (root);
  // on failure removes it and answers why.
  int SettleMade(int fd, const Place& place, mode_t mode) const;
  // The held folder `dir`, or nullptr.
  const Held* HeldFolderOf(const std::string& dir) const;
  int lock_fd_ = -1;
  unsigned euid_;  // the owner of every file this process makes
  unsigned umask_;  // what the system takes from the bits of a file made
  int CreateWithMode(const std::string& path, unsigned mode, FileHandle* handle);
};

class PosixClock final : public Clock {
 public:
  LocalDateTime Now() override;
  int64_t SteadyMs() override;
  void SleepMs(int ms) override;
};

class PosixConsole final : public Console {
 public:
  // Makes the console safe to write to, whatever the run was started with:
  // standard input, output and error that were closed are opened on
  // /dev/null, so that no file the gate opens takes their numbers, and a
  // reader that has gone makes a write fail instead of ending the process.
  PosixConsole();
  void WriteLine(std::string_view text) override;
  void ErrorLine(std::string_view text) override;
  bool Utf8() const override { return utf8_; }

 private:
  bool utf8_ = false;
};

// The program's file in the gate's path form ("\" separators), or the
// empty string when the system cannot tell. When `start_path` (argv[0])
// holds a "/" and names, through links, the running program's own file
// (the same device and inode), it is that path, made absolute from the
// working folder: a link in a node's folder to a program installed
// elsewhere makes that folder the home. A start path naming any other
// file is not used: the caller may pick only a folder holding a link to
// this very program.
std::string PosixProgramPath(const char* start_path);
// What keeps the calling user from writing the file (or making a file in
// the folder) `native`, as its owner and mode, such as "owned by
// root:root, mode 0755"; "" when nothing does. For a dry run, which must
// tell with the rights of the user who will run the gate.
std::string PosixWriteBlocker(const std::string& native, bool folder);
// What keeps the calling user from appending to the file `native` as the
// gate does: no regular file behind the name (a link to nothing, a FIFO, a
// device, a folder), or what PosixWriteBlocker says; "" when nothing does,
// a name that does not exist included.
std::string PosixAppendBlocker(const std::string& native);
// What keeps the calling user from removing other users' files in the
// folder `native`: its sticky bit, as its owner and mode; "" when nothing.
std::string PosixRemoveBlocker(const std::string& native);
// Whether a run holds the lock file `native`, for a dry run that must
// neither wait nor make it: Unusable when it exists but this user could not
// open it for writing as the gate does (another user's, a link).
enum class RunState { Idle, InProgress, Unusable };
RunState PosixRunInProgress(const std::string& native);
// The name of the calling user's own group, for a fix to be typed.
std::string PosixUserGroup();
// The name of this process's user.
std::string PosixUserName();
// A POSIX path in the gate's form: "/" becomes "\".
std::string PosixGatePath(const std::string& native);

}  // namespace gate
