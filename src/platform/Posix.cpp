#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif
#include "platform/Posix.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <langinfo.h>
#include <locale.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Pattern.h"

namespace gate {
namespace {

// ENOENT is the one code whose value the gate relies on.
int Code(int err) { return err == ENOENT ? kNotFound : (err == 0 ? EIO : err); }
int LastError() { return Code(errno); }

std::string ToNative(const std::string& path) {
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

class PosixSearch final : public DirectorySearch {
 public:
  PosixSearch(DIR* dir, int error, std::string mask)
      : dir_(dir), error_(error), mask_(std::move(mask)) {}
  ~PosixSearch() override {
    if (dir_ != nullptr) closedir(dir_);
  }
  int Error() const override { return error_; }
  int Next(std::string* name) override {
    if (dir_ == nullptr) return kNotFound;
    for (;;) {
      errno = 0;
      struct dirent* entry = readdir(dir_);
      if (entry == nullptr) return errno != 0 ? LastError() : kNotFound;
      std::string_view entry_name(entry->d_name);
      if (entry_name == "." || entry_name == "..") continue;
      // Such a name cannot be written in the gate's path form; joined to
      // the folder it would name another file.
      if (entry_name.find('\\') != std::string_view::npos) continue;
      if (!MatchesPattern(entry_name, mask_)) continue;
      kind_ = KindOf(*entry);
      name->assign(entry_name);
      return 0;
    }
  }
  EntryKind Kind() const override { return kind_; }

 private:
  // The listing's own type where the file system gives one; one lstat
  // where it does not.
  EntryKind KindOf(const struct dirent& entry) const {
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir_), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
      return S_ISREG(st.st_mode) ? EntryKind::Regular : EntryKind::Other;
    }
    return type == DT_REG ? EntryKind::Regular : EntryKind::Other;
  }

  DIR* dir_;
  int error_;
  std::string mask_;
  EntryKind kind_ = EntryKind::Other;
};

}  // namespace

namespace {

unsigned CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

}  // namespace

PosixFileSystem::PosixFileSystem() : euid_(geteuid()), umask_(CurrentUmask()) {}

PosixFileSystem::~PosixFileSystem() {
  UnlockRun();
  for (const Held& folder : held_) ::close(folder.Fd);
}

const PosixFileSystem::Held* PosixFileSystem::HeldFolderOf(const std::string& dir) const {
  for (const Held& folder : held_)
    if (folder.Dir == dir) return &folder;
  return nullptr;
}

PosixFileSystem::Place PosixFileSystem::Locate(const std::string& path) const {
  // A name directly in a held folder: the folder's path, then no other
  // separator. Found without building the folder's part of the path, as
  // this runs for every call.
  for (const Held& folder : held_) {
    const size_t n = folder.Dir.size();
    if (path.size() > n && path.compare(0, n, folder.Dir) == 0 && path.find('\\', n) == std::string::npos)
      return Place{folder.Fd, path.substr(n), &folder};
  }
  return Place{AT_FDCWD, ToNative(path), nullptr};
}

void PosixFileSystem::UnlockRun() {
  if (lock_fd_ < 0) return;
  ::close(lock_fd_);  // closing the last descriptor drops the lock
  lock_fd_ = -1;
}

PosixFileSystem::Known* PosixFileSystem::KnownOf(FileHandle handle) {
  if (handle < 0) return nullptr;
  if (static_cast<size_t>(handle) >= known_.size()) known_.resize(static_cast<size_t>(handle) + 1);
  return &known_[static_cast<size_t>(handle)];
}

namespace {

int OpenAt(int dir, const std::string& name, int flags, int* fd, mode_t mode = 0666) {
  do {
    *fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
  } while (*fd < 0 && errno == EINTR);
  return *fd < 0 ? LastError() : 0;
}

int OpenNative(const std::string& native, int flags, int* fd, mode_t mode = 0666) {
  return OpenAt(AT_FDCWD, native, flags, fd, mode);
}

// The folder part of the gate's form of a folder path, for open(2).
std::string NativeDir(const std::string& dir) { return dir.empty() ? "." : ToNative(dir); }

}  // namespace

int PosixFileSystem::LinkRule(const Place& place, int* flags) const {
  struct stat name;
  // No link (or gone, or never there: the open says which): a link made
  // meanwhile is not followed.
  if (fstatat(place.Dir, place.Name.c_str(), &name, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(name.st_mode)) {
    *flags |= O_NOFOLLOW;
    return 0;
  }
  if (name.st_uid == euid_) return 0;
  struct stat folder;
  if (StatFolder(place, &folder) != 0) return LastError();
  return name.st_uid == folder.st_uid ? 0 : kUntrustedLink;
}

int PosixFileSystem::StatFolder(const Place& place, struct stat* folder) const {
  if (place.Folder != nullptr) return fstat(place.Dir, folder);
  const size_t cut = place.Name.rfind('/');
  return ::stat(cut == std::string::npos ? "." : place.Name.substr(0, cut + 1).c_str(), folder);
}

int PosixFileSystem::SettleMade(int fd, const Place& place, mode_t mode) const {
  struct stat folder;
  if (fchmod(fd, mode) != 0 ||
      (euid_ == 0 && StatFolder(place, &folder) == 0 && fchown(fd, folder.st_uid, folder.st_gid) != 0)) {
    const int err = LastError();
    ::close(fd);
    ::unlinkat(place.Dir, place.Name.c_str(), 0);
    return err;
  }
  return 0;
}

int PosixFileSystem::MakeForAppending(const Place& place, FileHandle* handle) {
  int fd;
  if (int err = OpenAt(place.Dir, place.Name,
                       O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, &fd, 0640))
    return err;
  // A journal a root run made must stay the gate user's to append to.
  if (int err = SettleMade(fd, place, 0640)) return err;
  Known* known = KnownOf(fd);
  *known = Known{};
  *handle = fd;
  return 0;
}

int PosixFileSystem::OpenFlags(const Place& place, OpenMode mode, int* flags) const {
  switch (mode) {
    case OpenMode::Read: *flags |= O_RDONLY; return 0;
    case OpenMode::ReadNoLink: {
      // Asked first, so that a device or FIFO under the name is never opened.
      struct stat name;
      if (fstatat(place.Dir, place.Name.c_str(), &name, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
      if (!S_ISREG(name.st_mode)) return kNotRegularFile;
      *flags |= O_RDONLY | O_NOFOLLOW;
      return 0;
    }
    case OpenMode::ReadWrite: *flags |= O_RDWR; return 0;
    case OpenMode::AppendCreate:
    case OpenMode::Append:
      *flags |= O_WRONLY | O_APPEND;
      return LinkRule(place, flags);
    case OpenMode::ReadWriteNoLink: *flags |= O_RDWR | O_NOFOLLOW; return 0;
  }
  return 0;
}

int PosixFileSystem::OpenFailure(const Place& place, OpenMode mode, int err) const {
  // A folder opened for writing, a FIFO without a reader, or a link that is
  // not to be followed.
  if (err == EISDIR || err == ENXIO || err == ELOOP) return kNotRegularFile;
  // Refused for want of a write bit that no one has: read-only, not a
  // matter of this user's rights.
  struct stat there;
  if (err == EACCES && Writes(mode) &&
      fstatat(place.Dir, place.Name.c_str(), &there,
              mode == OpenMode::ReadWriteNoLink ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
      S_ISREG(there.st_mode) && (there.st_mode & 0222) == 0)
    return kReadOnly;
  return err;
}

int PosixFileSystem::Open(const std::string& path, OpenMode mode, FileHandle* handle) {
  // Never blocks on a FIFO and never takes a terminal: what the name holds
  // is decided from the open handle, so nothing can swap it in between.
  int flags = O_NONBLOCK | O_NOCTTY;
  const Place place = Locate(path);
  if (mode == OpenMode::AppendCreate) {
    if (int err = MakeForAppending(place, handle); err != EEXIST) return err;
    // There after all: appended to as it is.
    mode = OpenMode::Append;
  }
  if (const int err = OpenFlags(place, mode, &flags); err != 0) return err;
  int fd;
  if (int err = OpenAt(place.Dir, place.Name, flags, &fd)) return OpenFailure(place, mode, err);
  struct stat st;
  int err = fstat(fd, &st) != 0 ? LastError() : 0;
  if (err == 0 && !S_ISREG(st.st_mode)) err = kNotRegularFile;
  // A file without any write permission bit is read-only, as the DOS
  // attribute is: it refuses writing even to root.
  if (err == 0 && Writes(mode) && (st.st_mode & 0222) == 0) err = kReadOnly;
  if (err != 0) {
    ::close(fd);
    return err;
  }
  Remember(fd, st);
  *handle = fd;
  return 0;
}

void PosixFileSystem::Remember(int fd, const struct stat& st) {
  Known* known = KnownOf(fd);
  known->Valid = true;
  known->Written = false;
  known->Size = static_cast<int64_t>(st.st_size);
  known->Device = static_cast<uint64_t>(st.st_dev);
  known->Inode = static_cast<uint64_t>(st.st_ino);
  known->Owner = st.st_uid;
  known->Group = st.st_gid;
  known->Mode = st.st_mode & 07777;
  known->Modified = st.st_mtim;
  known->StatusChanged = st.st_ctim;
}

int PosixFileSystem::Create(const std::string& path, FileHandle* handle) {
  // Only its owner can read it until it is given the mode it is to have:
  // it is to hold a copy of a message that may be private.
  return CreateWithMode(path, 0600, handle);
}

int PosixFileSystem::CreateLike(const std::string& path, FileHandle like, FileHandle* handle) {
  // Made with the bits of the file it is to replace only where it gets
  // that file's owner and group as well: whoever may open it then may read
  // the message anyway. Elsewhere a descriptor opened in the moment before
  // the owner is given would read the message once it is written, so it is
  // the gate's alone until then; and so it is in a folder with a default
  // ACL, whose entries the file inherits with these bits until its ACL is
  // the message's.
  unsigned mode = 0600;
  const Place place = Locate(path);
  if (const Known* source = KnownOf(like);
      source && source->Valid && place.Folder != nullptr && !place.Folder->DefaultAcl &&
      source->Owner == euid_ && source->Group == place.Folder->NewGroup)
    mode = source->Mode & 0777;
  return CreateWithMode(path, mode, handle);
}

int PosixFileSystem::CreateWithMode(const std::string& path, unsigned mode, FileHandle* handle) {
  // O_EXCL fails on any name that exists, a dangling link included.
  int fd;
  const Place place = Locate(path);
  if (int err = OpenAt(place.Dir, place.Name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, &fd,
                       static_cast<mode_t>(mode)))
    return err;
  // Its owner is this process's; its group this process's, or a set-group-ID
  // folder's; its bits what the umask left, where no default ACL of the
  // folder decides them: known without asking.
  Known* known = KnownOf(fd);
  *known = Known{};
  known->Made = place.Folder != nullptr;
  known->Owner = euid_;
  known->Group = place.Folder != nullptr ? place.Folder->NewGroup : 0;
  known->InheritsAcl = place.Folder == nullptr || place.Folder->DefaultAcl;
  known->MadeMode = mode & ~umask_;
  *handle = fd;
  return 0;
}

int PosixFileSystem::Read(FileHandle handle, int64_t offset, void* buffer, size_t n,
                          size_t* got) {
  ssize_t r;
  do {
    r = ::pread(handle, buffer, n, static_cast<off_t>(offset));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return LastError();
  *got = static_cast<size_t>(r);
  return 0;
}

int PosixFileSystem::Write(FileHandle handle, int64_t offset, const void* data, size_t n,
                           size_t* put) {
  ssize_t r;
  do {
    r = offset < 0 ? ::write(handle, data, n)
                   : ::pwrite(handle, data, n, static_cast<off_t>(offset));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return LastError();
  if (Known* known = KnownOf(handle)) known->Written = true;
  *put = static_cast<size_t>(r);
  return 0;
}

int PosixFileSystem::Size(FileHandle handle, int64_t* size) {
  const Known* known = KnownOf(handle);
  if (known && known->Valid && !known->Written) {
    *size = known->Size;
    return 0;
  }
  struct stat st;
  if (fstat(handle, &st) != 0) return LastError();
  *size = static_cast<int64_t>(st.st_size);
  return 0;
}

int PosixFileSystem::CopyRange(FileHandle from, int64_t from_offset, FileHandle to,
                               int64_t to_offset, size_t n, size_t* copied) {
  off_t in = static_cast<off_t>(from_offset), out = static_cast<off_t>(to_offset);
  ssize_t r;
  do {
    r = ::copy_file_range(from, &in, to, &out, n, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    // An older kernel, two file systems, or one that cannot: the caller
    // copies through its buffer instead.
    if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)
      return kNotSupported;
    return LastError();
  }
  if (r > 0) {
    if (Known* known = KnownOf(to)) known->Written = true;
  }
  *copied = static_cast<size_t>(r);
  return 0;
}

namespace {

#ifdef GATE_BENCH_NO_FLUSH
constexpr bool kFlushes = false;  // a benchmark build only
#else
constexpr bool kFlushes = true;
#endif

int SyncFile(int fd, bool data_only) {
  int r;
  do {
    r = data_only ? ::fdatasync(fd) : ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : LastError();
}

}  // namespace

int PosixFileSystem::Flush(FileHandle handle) { return kFlushes ? SyncFile(handle, true) : 0; }

void PosixFileSystem::StartFlush(FileHandle handle) {
#ifdef SYNC_FILE_RANGE_WRITE
  if (kFlushes) static_cast<void>(::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(handle);
#endif
}

int PosixFileSystem::Close(FileHandle handle) {
  if (Known* known = KnownOf(handle)) known->Valid = false;
  // A close interrupted by a signal has still released the descriptor.
  if (::close(handle) != 0 && errno != EINTR) return LastError();
  return 0;
}

int PosixFileSystem::SameFile(FileHandle handle, const std::string& path, bool* same) {
  uint64_t device, inode;
  if (const Known* known = KnownOf(handle); known && known->Valid) {
    device = known->Device;
    inode = known->Inode;
  } else {
    struct stat st;
    if (fstat(handle, &st) != 0) return LastError();
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
  }
  struct stat there;
  const Place place = Locate(path);
  if (fstatat(place.Dir, place.Name.c_str(), &there, 0) != 0) return LastError();
  *same = static_cast<uint64_t>(there.st_dev) == device &&
          static_cast<uint64_t>(there.st_ino) == inode;
  return 0;
}

int PosixFileSystem::Changed(FileHandle handle, bool* changed, bool status_too) {
  const Known* known = KnownOf(handle);
  if (known == nullptr || !known->Valid) return EBADF;
  struct stat st;
  if (fstat(handle, &st) != 0) return LastError();
  *changed = static_cast<int64_t>(st.st_size) != known->Size ||
             st.st_mtim.tv_sec != known->Modified.tv_sec ||
             st.st_mtim.tv_nsec != known->Modified.tv_nsec ||
             (status_too && (st.st_ctim.tv_sec != known->StatusChanged.tv_sec ||
                             st.st_ctim.tv_nsec != known->StatusChanged.tv_nsec));
  return 0;
}

int PosixFileSystem::SameUnchanged(FileHandle handle, const std::string& path, bool* same,
                                   bool* unchanged) {
  const Known* known = KnownOf(handle);
  if (known == nullptr || !known->Valid) return FileSystem::SameUnchanged(handle, path, same, unchanged);
  // The file under `path`, when it is the one open, tells its size and
  // times as well as its own descriptor would.
  struct stat there;
  const Place place = Locate(path);
  if (fstatat(place.Dir, place.Name.c_str(), &there, 0) != 0) return LastError();
  *same = static_cast<uint64_t>(there.st_dev) == known->Device &&
          static_cast<uint64_t>(there.st_ino) == known->Inode;
  *unchanged = *same && static_cast<int64_t>(there.st_size) == known->Size &&
               there.st_mtim.tv_sec == known->Modified.tv_sec &&
               there.st_mtim.tv_nsec == known->Modified.tv_nsec;
  return 0;
}

int PosixFileSystem::Truncate(FileHandle handle, int64_t size) {
  int r;
  do {
    r = ::ftruncate(handle, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  if (r != 0) return LastError();
  if (Known* known = KnownOf(handle)) known->Written = true;
  return 0;
}

int PosixFileSystem::Delete(const std::string& path) {
  const Place place = Locate(path);
  return ::unlinkat(place.Dir, place.Name.c_str(), 0) == 0 ? 0 : LastError();
}

int PosixFileSystem::Exchange(const std::string& a, const std::string& b) {
  const Place first = Locate(a), second = Locate(b);
  if (renameat2(first.Dir, first.Name.c_str(), second.Dir, second.Name.c_str(), RENAME_EXCHANGE) == 0)
    return 0;
  // NFS, older kernels and some file systems cannot swap two names.
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return kNotSupported;
  return LastError();
}

int PosixFileSystem::Replace(const std::string& from, const std::string& to) {
  const Place a = Locate(from), b = Locate(to);
  return ::renameat(a.Dir, a.Name.c_str(), b.Dir, b.Name.c_str()) == 0 ? 0 : LastError();
}

int PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  const Place a = Locate(from), b = Locate(to);
  if (renameat2(a.Dir, a.Name.c_str(), b.Dir, b.Name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return LastError();
  // Where the system cannot refuse to replace in one step: a second name,
  // which fails on an existing one, then the first goes.
  if (::linkat(a.Dir, a.Name.c_str(), b.Dir, b.Name.c_str(), 0) != 0) return LastError();
  return ::unlinkat(a.Dir, a.Name.c_str(), 0) == 0 ? 0 : LastError();
}

int PosixFileSystem::FlushDir(const std::string& dir) {
  if (!kFlushes) return 0;
  int err;
  if (const Held* held = HeldFolderOf(dir)) {
    err = SyncFile(held->Fd, false);
  } else {
    int fd;
    if (int open_err = OpenNative(NativeDir(dir), O_RDONLY | O_DIRECTORY, &fd)) return open_err;
    err = SyncFile(fd, false);
    ::close(fd);
  }
  // Some file systems cannot flush a folder at all; there is nothing
  // better to do there, and the message must not be held up for it.
  return err == EINVAL || err == ENOTSUP ? 0 : err;
}

bool PosixFileSystem::SyncsFileSystems() const {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

int PosixFileSystem::SyncFileSystems(const std::string& a, const std::string& b) {
#ifdef __linux__
  if (!kFlushes) return 0;
  bool synced = false;
  dev_t device = 0;
  for (const std::string* dir : {&a, &b}) {
    int fd;
    const Held* held = HeldFolderOf(*dir);
    if (held != nullptr) {
      fd = held->Fd;
    } else if (int err = OpenNative(NativeDir(*dir), O_RDONLY | O_DIRECTORY, &fd)) {
      return err;
    }
    struct stat st;
    int err = fstat(fd, &st) != 0 ? LastError() : 0;
    if (err == 0 && !(synced && st.st_dev == device)) {
      err = ::syncfs(fd) != 0 ? LastError() : 0;
      synced = true;
      device = st.st_dev;
    }
    if (held == nullptr) ::close(fd);
    if (err != 0) return err;
  }
  return 0;
#else
  static_cast<void>(a);
  static_cast<void>(b);
  return kNotSupported;
#endif
}

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Copies the extended attributes of `from` to `to`, the access ACL among
// them; an ACL that `to` inherited from its folder goes when `from` has
// none. A user attribute or the access ACL that cannot be copied is a
// failure; security and trusted ones are copied where this process may,
// and nothing is copied where the file system has no attributes.
int CopyExtendedAttributes(int from, int to, bool may_inherit, bool* acl_changed) {
  ssize_t size = flistxattr(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP || errno == ENOSYS ? 0 : LastError();
  std::vector<char> names(static_cast<size_t>(size));
  if (size > 0 && (size = flistxattr(from, names.data(), names.size())) < 0) return LastError();
  names.resize(static_cast<size_t>(size));
  bool access_acl = false;
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const bool needed = std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, kAccessAcl) == 0;
    access_acl = access_acl || std::strcmp(name, kAccessAcl) == 0;
    ssize_t n = fgetxattr(from, name, nullptr, 0);
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      n = fgetxattr(from, name, value.data(), value.size());
    }
    if (n < 0 || fsetxattr(to, name, value.data(), static_cast<size_t>(n), 0) != 0) {
      if (needed) return LastError();
    } else if (std::strcmp(name, kAccessAcl) == 0) {
      *acl_changed = true;
    }
  }
  // Only a folder with a default ACL gives a new file an access ACL.
  if (!access_acl && may_inherit) {
    if (fremovexattr(to, kAccessAcl) == 0) {
      *acl_changed = true;
    } else if (errno != ENODATA && errno != ENOTSUP && errno != ENOSYS) {
      return LastError();
    }
  }
  return 0;
}

}  // namespace

int PosixFileSystem::CopyAttributes(FileHandle from, FileHandle to) {
  unsigned owner, group, mode;
  if (const Known* known = KnownOf(from); known && known->Valid) {
    owner = known->Owner;
    group = known->Group;
    mode = known->Mode;
  } else {
    struct stat want;
    if (fstat(from, &want) != 0) return LastError();
    owner = want.st_uid;
    group = want.st_gid;
    mode = want.st_mode & 07777;
  }
  // A message is data: never set-user-ID, set-group-ID or sticky, whoever
  // runs the gate.
  mode &= 0777;
  struct stat have;
  bool may_inherit = true;
  bool has_mode = false;  // its bits are known to be `mode` already
  if (const Known* made = KnownOf(to); made && made->Made) {
    // Just made: its owner, group and bits are known.
    have.st_uid = made->Owner;
    have.st_gid = made->Group;
    have.st_mode = 0;
    may_inherit = made->InheritsAcl;
    has_mode = !made->InheritsAcl && made->MadeMode == mode;
  } else if (fstat(to, &have) != 0) {
    return LastError();
  }
  // Ownership can be given away only with the right to do so.
  if (owner != have.st_uid || group != have.st_gid) {
    if (fchown(to, owner, group) != 0) {
      if (errno != EPERM) return LastError();
      // The group alone may still be ours to give.
      if (group != have.st_gid && fchown(to, static_cast<uid_t>(-1), group) != 0 && errno != EPERM)
        return LastError();
    }
  }
  // The attributes before the mode: setting an access ACL sets the group
  // bits from its mask, which the mode then gives again as they were.
  bool acl_changed = false;
  if (int err = CopyExtendedAttributes(from, to, may_inherit, &acl_changed)) return err;
  if (has_mode && !acl_changed) return 0;
  if (fchmod(to, mode) != 0) return LastError();
  return 0;
}

int PosixFileSystem::HoldFolder(const std::string& dir) {
  if (HeldFolderOf(dir) != nullptr) return 0;
  int fd;
  if (int err = OpenNative(NativeDir(dir), O_RDONLY | O_DIRECTORY, &fd)) return err;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = LastError();
    ::close(fd);
    return err;
  }
  const unsigned group = (st.st_mode & S_ISGID) != 0 ? st.st_gid : getegid();
  // Asked once for the run: a folder without a default ACL gives the files
  // made in it none to remove. Unless the answer is a clear no, it may.
  const bool default_acl = fgetxattr(fd, "system.posix_acl_default", nullptr, 0) >= 0 ||
                           (errno != ENODATA && errno != ENOTSUP && errno != ENOSYS);
  held_.push_back(Held{dir, fd, group, default_acl});
  return 0;
}

int PosixFileSystem::LockRun(const std::string& lock_path, bool* made) {
  *made = false;
  if (lock_fd_ >= 0) return 0;
  const Place place = Locate(lock_path);
  int fd;
  int err = OpenAt(place.Dir, place.Name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, &fd, 0600);
  if (err == 0) {
    *made = true;
    // The home's, not root's, when root runs the gate once: the gate's
    // user must take it next time.
    if ((err = SettleMade(fd, place, 0600)) != 0) return err;
  } else if (err == EEXIST) {
    if ((err = OpenAt(place.Dir, place.Name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, &fd)) != 0)
      return err == ELOOP ? kNotRegularFile : err;
    struct stat st, folder;
    err = fstat(fd, &st) != 0 ? LastError() : S_ISREG(st.st_mode) ? 0 : kNotRegularFile;
    // Whoever made it first would hold every run off, or take it over.
    if (err == 0 && st.st_uid != euid_)
      err = StatFolder(place, &folder) != 0 ? LastError() : st.st_uid == folder.st_uid ? 0 : kForeignOwner;
    if (err != 0) {
      ::close(fd);
      return err;
    }
  } else {
    return err;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    err = errno == EWOULDBLOCK ? kLockHeld : LastError();
    ::close(fd);
    return err;
  }
  lock_fd_ = fd;
  return 0;
}

int PosixFileSystem::Identity(FileHandle handle, FileIdentity* id) {
  if (const Known* known = KnownOf(handle); known && known->Valid) {
    *id = {known->Device, known->Inode};
    return 0;
  }
  struct stat st;
  if (fstat(handle, &st) != 0) return LastError();
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int PosixFileSystem::IdentityOf(const std::string& path, FileIdentity* id) {
  const Place place = Locate(path);
  struct stat st;
  if (fstatat(place.Dir, place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return kNotRegularFile;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

int PosixFileSystem::WriteRunNote(std::string_view text, bool flush) {
  if (lock_fd_ < 0) return kFileNotOpen;
  for (size_t done = 0; done < text.size();) {
    const ssize_t r = ::pwrite(lock_fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return LastError();
    done += static_cast<size_t>(r);
  }
  if (::ftruncate(lock_fd_, static_cast<off_t>(text.size())) != 0) return LastError();
  return flush ? SyncFile(lock_fd_, true) : 0;
}

int PosixFileSystem::ReadRunNote(std::string* text) {
  if (lock_fd_ < 0) return kFileNotOpen;
  text->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t r = ::pread(lock_fd_, buffer, sizeof buffer, static_cast<off_t>(text->size()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return LastError();
    if (r == 0) return 0;
    text->append(buffer, static_cast<size_t>(r));
  }
}

std::unique_ptr<DirectorySearch> PosixFileSystem::Search(const std::string& pattern) {
  std::string_view dir, mask;
  SplitPattern(pattern, &dir, &mask);
  std::string native = dir.empty() ? std::string(".") : ToNative(std::string(dir));
  DIR* handle = opendir(native.c_str());
  const int error = handle == nullptr ? LastError() : 0;
  return std::make_unique<PosixSearch>(handle, error, std::string(mask));
}

std::string PosixFileSystem::NativePath(const std::string& path) const { return ToNative(path); }

bool PosixFileSystem::OutOfSpace(int code) const { return code == ENOSPC || code == EDQUOT; }

namespace {

std::string UserName(uid_t uid) {
  struct passwd entry, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

}  // namespace

int PosixFileSystem::OwnerOf(const std::string& path, Ownership* owner) {
  struct stat st, folder;
  int err = 0;
  if (path.empty() || path.back() == '\\') {
    const Held* held = HeldFolderOf(path);
    err = held != nullptr ? (fstat(held->Fd, &st) != 0 ? LastError() : 0)
                          : (::stat(NativeDir(path).c_str(), &st) != 0 ? LastError() : 0);
    if (err == 0) err = ::stat((NativeDir(path) + "/..").c_str(), &folder) != 0 ? LastError() : 0;
  } else {
    const Place place = Locate(path);
    err = fstatat(place.Dir, place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ? LastError() : 0;
    if (err == 0) err = StatFolder(place, &folder) != 0 ? LastError() : 0;
  }
  if (err != 0) return err;
  owner->Owner = st.st_uid;
  owner->OwnerName = UserName(st.st_uid);
  owner->Mode = st.st_mode & 07777;
  owner->Mine = st.st_uid == euid_;
  owner->FolderOwners = st.st_uid == folder.st_uid;
  owner->Regular = S_ISREG(st.st_mode);
  return 0;
}

std::string PosixFileSystem::ErrorText(int code) const {
  return std::strerror(code == kNotFound ? ENOENT : code);
}

LocalDateTime PosixClock::Now() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  LocalDateTime t;
  t.Year = static_cast<uint16_t>(local.tm_year + 1900);
  t.Month = static_cast<uint16_t>(local.tm_mon + 1);
  t.Day = static_cast<uint16_t>(local.tm_mday);
  t.Hour = static_cast<uint16_t>(local.tm_hour);
  t.Minute = static_cast<uint16_t>(local.tm_min);
  t.Second = static_cast<uint16_t>(local.tm_sec);
  return t;
}

int64_t PosixClock::SteadyMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PosixClock::SleepMs(int ms) {
  struct timespec wait = {ms / 1000, static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

namespace {
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t r = ::write(fd, text.data(), text.size());
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;  // the console has gone; nothing else can be told
    text.remove_prefix(static_cast<size_t>(r));
  }
}
}  // namespace

PosixConsole::PosixConsole() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number: this very one.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) ::close(null);
  }
  signal(SIGPIPE, SIG_IGN);
  // Only the character set is taken from the environment, and only to be
  // asked: everything else stays in the C locale.
  if (setlocale(LC_CTYPE, "") != nullptr) {
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, "C");
  }
}

void PosixConsole::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteAll(STDOUT_FILENO, line);
}

void PosixConsole::ErrorLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(STDERR_FILENO, line);
}

std::string PosixWriteBlocker(const std::string& native, bool folder) {
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return std::strerror(errno);
  const int want = folder ? (W_OK | X_OK) : W_OK;
  // The gate takes a file without any write bit for read-only, as DOS
  // does, even where the system lets its owner or root write it.
  const bool read_only = !folder && (st.st_mode & 0222) == 0;
  if (!read_only && faccessat(AT_FDCWD, native.c_str(), want, AT_EACCESS) == 0) return std::string();
  const struct passwd* user = getpwuid(st.st_uid);
  const struct group* group = getgrgid(st.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owned by " + (user ? std::string(user->pw_name) : std::to_string(st.st_uid)) + ":" +
         (group ? std::string(group->gr_name) : std::to_string(st.st_gid)) + ", mode " + mode;
}

std::string PosixAppendBlocker(const std::string& native) {
  struct stat name;
  if (::lstat(native.c_str(), &name) != 0) return errno == ENOENT ? std::string() : std::strerror(errno);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    return S_ISLNK(name.st_mode) && errno == ENOENT ? "a symbolic link to a file that does not exist"
                                                    : std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    const char* what = S_ISFIFO(st.st_mode)                            ? "a FIFO"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISDIR(st.st_mode)                          ? "a folder"
                                                                      : "a socket";
    return std::string("not a regular file but ") + what;
  }
  return PosixWriteBlocker(native, false);
}

std::string PosixRemoveBlocker(const std::string& native) {
  struct stat st;
  if (::stat(native.c_str(), &st) != 0 || (st.st_mode & S_ISVTX) == 0) return std::string();
  const uid_t self = geteuid();
  if (self == 0 || self == st.st_uid) return std::string();
  const struct passwd* user = getpwuid(st.st_uid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "sticky, owned by " + (user ? std::string(user->pw_name) : std::to_string(st.st_uid)) +
         ", mode " + mode;
}

RunState PosixRunInProgress(const std::string& native) {
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) return RunState::Idle;
  if (!S_ISREG(st.st_mode) || !PosixWriteBlocker(native, false).empty()) return RunState::Unusable;
  const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return RunState::Unusable;
  // A shared lock conflicts with a run's exclusive one, and is gone at
  // the close.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held ? RunState::InProgress : RunState::Idle;
}

std::string PosixUserName() { return UserName(geteuid()); }

std::string PosixUserGroup() {
  const struct group* group = getgrgid(getegid());
  return group ? std::string(group->gr_name) : std::to_string(getegid());
}

std::string PosixGatePath(const std::string& native) {
  std::string path = native;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

namespace {

// `start` made absolute from the working folder, without its "./" steps,
// when it names the file /proc/self/exe names; else "".
std::string StartPathOfSelf(const char* start) {
  if (!start || !std::strchr(start, '/')) return std::string();
  struct stat self, named;
  if (::stat("/proc/self/exe", &self) != 0 || ::stat(start, &named) != 0) return std::string();
  if (self.st_dev != named.st_dev || self.st_ino != named.st_ino) return std::string();
  std::string path = start;
  if (path[0] != '/') {
    std::string cwd(PATH_MAX, '\0');
    while (!::getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE || cwd.size() > (1u << 20)) return std::string();
      cwd.resize(cwd.size() * 4);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    path = (cwd == "/" ? std::string() : cwd) + "/" + path;
  }
  for (size_t at; (at = path.find("/./")) != std::string::npos;) path.erase(at, 2);
  return path;
}

}  // namespace

std::string PosixProgramPath(const char* start_path) {
  if (std::string started = StartPathOfSelf(start_path); !started.empty())
    return PosixGatePath(started);
  // A path as long as the buffer may have been cut: try a longer one.
  for (size_t size = PATH_MAX; size <= (1u << 20); size *= 4) {
    std::string buffer(size, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), size);
    if (n <= 0) return std::string();
    if (static_cast<size_t>(n) < size) return PosixGatePath(buffer.substr(0, static_cast<size_t>(n)));
  }
  return std::string();
}

}  // namespace gate
