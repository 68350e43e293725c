#pragma once
// The raw file-system services the gate uses. Each call returns 0 or an error
// code; none keeps state about earlier failures (the latch above does that).
// Paths are in the gate's own form, with "\" as separator; an implementation
// maps them onto its operating system.
//
// Every call that fails leaves nothing behind: no handle is open, no file is
// made, moved or removed, and the output arguments are as they were, unless
// the call's own comment says otherwise.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace gate {

using FileHandle = int;
constexpr FileHandle kNoHandle = -1;

// A code is 0 for success, one of the gate's own failures below, or the
// system's own code (errno, or a Win32 error) carried as it is. The gate's
// own are negative and every system's are positive, so that no system code
// (ENETDOWN is 100 on Linux) is ever taken for one of the gate's.
enum class GateFailure : int {
  NotFound = -2,         // a file to be opened, or a folder, does not exist
  ShortRead = -100,      // a read delivered fewer bytes than asked
  ShortWrite = -101,     // a write stored fewer bytes than given
  FileNotOpen = -103,    // an operation on a file that is not open
  // The name is a folder, a FIFO, a device or another thing that is no
  // regular file (or a link to one).
  NotRegularFile = -150,
  Refused = -152,        // refused by a view that changes nothing (the dry run)
  NotSupported = -153,   // the system cannot do this call here; nothing was done
  LockHeld = -154,       // another process holds the run lock
  // A file without any right to write, opened for writing: the DOS
  // read-only attribute, or no write permission bit at all.
  ReadOnly = -155,
  // A symbolic link that belongs to neither this user nor the folder's
  // owner, where only such a link may be followed.
  UntrustedLink = -156,
  // A file of the gate's own (its lock) that belongs to neither this user
  // nor the owner of its folder: someone else made it first.
  ForeignOwner = -157,
};
constexpr int Code(GateFailure failure) { return static_cast<int>(failure); }

constexpr int kNotFound = Code(GateFailure::NotFound);
constexpr int kShortRead = Code(GateFailure::ShortRead);
constexpr int kShortWrite = Code(GateFailure::ShortWrite);
constexpr int kFileNotOpen = Code(GateFailure::FileNotOpen);
constexpr int kNotRegularFile = Code(GateFailure::NotRegularFile);
constexpr int kNotSupported = Code(GateFailure::NotSupported);
constexpr int kLockHeld = Code(GateFailure::LockHeld);
constexpr int kReadOnly = Code(GateFailure::ReadOnly);
constexpr int kUntrustedLink = Code(GateFailure::UntrustedLink);
constexpr int kForeignOwner = Code(GateFailure::ForeignOwner);

// Whose a file or folder is.
struct Ownership {
  unsigned Owner = 0;     // the owner's user id
  std::string OwnerName;  // the owner's name, or the number where it has none
  unsigned Mode = 0;      // the permission bits
  bool Mine = false;      // the owner is this process's user
  bool FolderOwners = false;  // the owner is that of the folder that holds it
  bool Regular = false;   // a regular file, not a link
};

enum class OpenMode {
  Read,          // an existing file, for reading only
  // As Read, but the name itself must be a regular file, which is asked
  // before the open: a link is never followed.
  ReadNoLink,
  ReadWrite,     // an existing file, for reading and writing
  // An existing file, every write goes to its end. A symbolic link under
  // the name is followed only when it belongs to this process's user or to
  // the owner of the folder that holds it (kUntrustedLink otherwise).
  Append,
  // As Append, but a missing file is made: never through a link, with mode
  // 0640 exactly, and the owner and group of its folder where allowed.
  AppendCreate,
  // As ReadWrite, but the name itself must be a regular file: a symbolic
  // link is never followed, and counts as no regular file. For names that
  // other programs can put in a folder.
  ReadWriteNoLink,
};

// Which file a handle or a name stands for: equal for two names of one
// file, and the same for as long as the file lives, a power cut included.
struct FileIdentity {
  uint64_t Volume = 0, Index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a directory entry is, as far as its listing tells.
enum class EntryKind {
  Regular,  // a regular file, not a link
  Other,    // a link, folder, FIFO, device or socket
};

// Reports the entries of one directory search, one per call, in the
// directory's own order. Not a file operation: it never touches the latch.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  // 0 with *name set to the entry's name; kNotFound once there is no
  // further entry; any other code when the listing failed, which ends it.
  [[nodiscard]] virtual int Next(std::string* name) = 0;
  // What the entry that Next reported last is, without following a link.
  [[nodiscard]] virtual EntryKind Kind() const = 0;
  // 0 when the folder could be opened for the search; otherwise why not
  // (kNotFound for a missing folder), and Next reports no entry.
  [[nodiscard]] virtual int Error() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a regular file, following links. Never blocks and never takes a
  // terminal: anything else under the name fails with kNotRegularFile
  // without a byte being read. A file without any right to write fails for
  // ReadWrite and Append with kReadOnly, as the DOS read-only attribute does.
  [[nodiscard]] virtual int Open(const std::string& path, OpenMode mode, FileHandle* handle) = 0;
  // Makes a new, empty file for reading and writing, which only its owner
  // may read or write. Fails when anything stands under the name, a link
  // (even a dangling one) included: it never writes through a link and
  // never empties a file.
  [[nodiscard]] virtual int Create(const std::string& path, FileHandle* handle) = 0;
  // The same, for a file that is to take the place of the file open as
  // `like`: a system may give it that file's permission bits from the
  // start (never wider), so that CopyAttributes most often need not.
  [[nodiscard]] virtual int CreateLike(const std::string& path, FileHandle like, FileHandle* handle) {
    static_cast<void>(like);
    return Create(path, handle);
  }
  // Reads up to n bytes at offset; *got is 0 at the end of the file. On
  // failure *got is unset.
  [[nodiscard]] virtual int Read(FileHandle handle, int64_t offset, void* buffer, size_t n, size_t* got) = 0;
  // Writes n bytes at offset, or at the end of the file when offset is
  // negative (as for Append handles); *put tells how many were stored. A
  // failure may have stored part of the data.
  [[nodiscard]] virtual int Write(FileHandle handle, int64_t offset, const void* data, size_t n,
                    size_t* put) = 0;
  [[nodiscard]] virtual int Size(FileHandle handle, int64_t* size) = 0;
  // Copies up to n bytes from `from` at from_offset to `to` at to_offset
  // inside the system, as a Read and a Write would; *copied is 0 at the end
  // of `from`. kNotSupported when the system cannot, with nothing copied.
  [[nodiscard]] virtual int CopyRange(FileHandle from, int64_t from_offset, FileHandle to,
                                      int64_t to_offset, size_t n, size_t* copied) = 0;
  // Puts the file's data on the disk, so that a power cut keeps it.
  [[nodiscard]] virtual int Flush(FileHandle handle) = 0;
  // Starts putting the file's data on the disk without waiting, so that
  // several files' writes go out together before each is flushed; a hint
  // only, which promises nothing and whose failure means nothing.
  virtual void StartFlush(FileHandle) {}
  // Releases the handle, whatever it returns: a failed close still frees it.
  [[nodiscard]] virtual int Close(FileHandle handle) = 0;
  // *same tells whether `path` (links followed) names the file open as
  // `handle`.
  [[nodiscard]] virtual int SameFile(FileHandle handle, const std::string& path, bool* same) = 0;
  // *changed tells whether the size or the modification time of the file
  // open as `handle` differ from what they were at its open: another
  // program has written to it since. With `status_too`, also its status
  // change time, which no program can set back: a write in place that
  // restores the modification time shows there.
  [[nodiscard]] virtual int Changed(FileHandle handle, bool* changed, bool status_too) = 0;
  // SameFile, then for the same file Changed without the status change
  // time: *unchanged is true only for the file open as `handle`, as its
  // open found it. A system that can answer both with one question does.
  [[nodiscard]] virtual int SameUnchanged(FileHandle handle, const std::string& path, bool* same,
                                          bool* unchanged) {
    *unchanged = false;
    if (const int err = SameFile(handle, path, same); err != 0 || !*same) return err;
    bool changed = true;
    const int err = Changed(handle, &changed, false);
    *unchanged = err == 0 && !changed;
    return err;
  }
  // Cuts the file open as `handle` back to `size` bytes.
  [[nodiscard]] virtual int Truncate(FileHandle handle, int64_t size) = 0;
  // Removes the name; a link is removed, never its target.
  [[nodiscard]] virtual int Delete(const std::string& path) = 0;
  // Swaps the files under the names `a` and `b` in one step: at no instant,
  // a power cut included, is either name without a file. kNotSupported,
  // with nothing done, where the system cannot.
  [[nodiscard]] virtual int Exchange(const std::string& a, const std::string& b) = 0;
  // Puts `from` in the place of `to` in one step, replacing the file that
  // stood there; fails across file systems.
  [[nodiscard]] virtual int Replace(const std::string& from, const std::string& to) = 0;
  // Gives the file `from` the name `to`, which must be free: fails with the
  // system's code for an existing name, replacing nothing.
  [[nodiscard]] virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Puts the entries of the folder `dir` (empty, or ending in "\") on the
  // disk: names made, moved into it or removed survive a power cut.
  [[nodiscard]] virtual int FlushDir(const std::string& dir) = 0;
  // Whether SyncFileSystems puts all on the disk in one step here: then
  // the gate flushes the file systems once where it would flush each file
  // and folder.
  [[nodiscard]] virtual bool SyncsFileSystems() const { return false; }
  // Puts on the disk every file's data and every name change of the file
  // systems that hold the folders `a` and `b`, each once (Linux: syncfs,
  // which reports the errors of write-back too). kNotSupported, with
  // nothing done, where the system cannot.
  [[nodiscard]] virtual int SyncFileSystems(const std::string& a, const std::string& b) {
    static_cast<void>(a);
    static_cast<void>(b);
    return kNotSupported;
  }
  // Gives `to` the owner and group of `from` where allowed, its extended
  // attributes and access ACL (an ACL `to` inherited from its folder goes
  // when `from` has none), then its permission bits, never the set-user-ID,
  // set-group-ID or sticky bit. A user attribute or the access ACL that
  // cannot be copied fails the call; others are copied where allowed.
  [[nodiscard]] virtual int CopyAttributes(FileHandle from, FileHandle to) = 0;

  // From now on, names in the folder `dir` (empty, or ending in "\") are
  // found from a handle of it taken now and held until the file system's
  // end: no walk along the path for each call, and a folder swapped for
  // another by its name meanwhile is not followed. Not a file operation.
  [[nodiscard]] virtual int HoldFolder(const std::string& dir) = 0;

  // Starts a search over the directory part of `pattern` for the names that
  // match its last part ("*.MSG"); every kind of entry is reported.
  [[nodiscard]] virtual std::unique_ptr<DirectorySearch> Search(const std::string& pattern) = 0;

  // Takes the run lock without waiting: an exclusive lock on the file
  // `lock_path`, held until UnlockRun, the file system's end or the
  // process's end; kLockHeld while another process holds it. The file is
  // opened for writing, so that only those who may write it can hold it,
  // never through a link; when absent it is made, mode 0600 exactly, and
  // given the owner and group of its folder where allowed (*made tells).
  // One that stands and belongs to neither this user nor the folder's
  // owner is not used: kForeignOwner.
  // The lock keeps no one from reading or writing any other file. Not file
  // operations: they never touch the latch.
  [[nodiscard]] virtual int LockRun(const std::string& lock_path, bool* made) = 0;
  virtual void UnlockRun() = 0;

  // Whose the file or folder (a path ending in "\", or empty) under `path`
  // is, a link not followed: kNotFound where nothing stands;
  // kNotSupported where the system has no owners. Not a file operation.
  [[nodiscard]] virtual int OwnerOf(const std::string& path, Ownership* owner) {
    static_cast<void>(path);
    static_cast<void>(owner);
    return kNotSupported;
  }
  // Whether this process runs as the superuser, whom no right stops.
  [[nodiscard]] virtual bool Superuser() const { return false; }

  // The identity of the file open as `handle`.
  [[nodiscard]] virtual int Identity(FileHandle handle, FileIdentity* id) = 0;
  // The identity of what stands under `path`, a link not followed:
  // kNotFound where nothing does, kNotRegularFile for anything but a
  // regular file.
  [[nodiscard]] virtual int IdentityOf(const std::string& path, FileIdentity* id) = 0;
  // The run's note, which the file of the run lock holds while the lock is
  // held (kFileNotOpen otherwise): `text` in place of all it held, on the
  // disk when the call returns with `flush`; and what it holds.
  [[nodiscard]] virtual int WriteRunNote(std::string_view text, bool flush) = 0;
  [[nodiscard]] virtual int ReadRunNote(std::string* text) = 0;

  // The path as the operating system names it, for messages to a person.
  [[nodiscard]] virtual std::string NativePath(const std::string& path) const = 0;
  // The system's own text for one of its codes.
  [[nodiscard]] virtual std::string ErrorText(int code) const = 0;
  // Whether `code` says that the disk (or the user's quota) is full: less
  // work at once may still get through.
  [[nodiscard]] virtual bool OutOfSpace(int code) const {
    static_cast<void>(code);
    return false;
  }
};

}  // namespace gate
