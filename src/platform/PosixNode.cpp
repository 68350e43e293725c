/*
 * Opens folders by descriptor and works on the names inside them, turning failed system calls into
 * errno values. A walk starts at OpenRoot, goes down with OpenIn, and hands the resulting Folder
 * to the calls that look, make, read, give away or remove. Fill turns a stat result into an Entry
 * for Describe, Look and ReadAll, while Settle sets owner and mode for MakeFile, GiveFile and
 * GiveFolder. ReadAll and GiveFile check the file through its open descriptor, so the file judged
 * is the file used.
 */
#include "platform/PosixNode.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace gate::node {

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

Folder& Folder::operator=(Folder&& other) noexcept {
  // Without this test a self-assignment would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int OpenRoot(const std::string& path, Folder* folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  *folder = Folder(fd);
  return 0;
}

int OpenIn(const Folder& at, const std::string& name, Folder* folder) {
  const int fd = ::openat(at.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  *folder = Folder(fd);
  return 0;
}

namespace {

void Fill(const struct stat& st, Entry* entry) {
  entry->What = S_ISDIR(st.st_mode) ? Kind::Folder
                : S_ISREG(st.st_mode) ? Kind::File
                : S_ISLNK(st.st_mode) ? Kind::Link
                                      : Kind::Other;
  entry->Owner = st.st_uid;
  entry->Group = st.st_gid;
  // Drops the file type bits, which What already carries: 0100644 becomes 0644.
  entry->Mode = st.st_mode & 07777;
  entry->Names = static_cast<unsigned>(st.st_nlink);
}

}  // namespace

int Describe(const Folder& folder, Entry* entry) {
  struct stat st;
  *entry = Entry();
  if (::fstat(folder.Fd(), &st) != 0) return errno;
  Fill(st, entry);
  return 0;
}

int Look(const Folder& at, const std::string& name, Entry* entry) {
  struct stat st;
  *entry = Entry();
  // A missing name is an answer, not a failure: 0 comes back with What still Missing from the
  // reset above.
  if (::fstatat(at.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  Fill(st, entry);
  if (entry->What == Kind::Link) {
    char target[PATH_MAX];
    // readlinkat writes no terminating NUL, so its count alone says where the target ends.
    const ssize_t n = ::readlinkat(at.Fd(), name.c_str(), target, sizeof target);
    if (n < 0) return errno;
    entry->LinkTarget.assign(target, static_cast<size_t>(n));
  }
  return 0;
}

int MakeFolder(const Folder& at, const std::string& name, unsigned mode) {
  // The process umask clears bits here: 0775 under umask 022 makes 0755. GiveFolder's fchmod is
  // not masked and sets the exact mode.
  return ::mkdirat(at.Fd(), name.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

namespace {

// write may take fewer bytes than asked, so done moves by what was taken and the rest is offered
// again; EINTR repeats the same piece.
int WriteAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int Settle(int fd, uid_t owner, gid_t group, unsigned mode) {
  // Owner first: a change of owner can clear the set-ID bits, which the fchmod then puts back.
  if (::fchown(fd, owner, group) != 0 || ::fchmod(fd, static_cast<mode_t>(mode)) != 0) return errno;
  return 0;
}

}  // namespace

int MakeFile(const Folder& at, const std::string& name, const std::string& data, uid_t owner,
             gid_t group, unsigned mode) {
  // Only root may read it until it is whole and given away.
  const int fd = ::openat(at.Fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = WriteAll(fd, data);
  if (err == 0) err = Settle(fd, owner, group, mode);
  // Comes after Settle, so the flush covers the owner and mode as well as the data.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::close(fd);
  // O_EXCL refused a name already in use, so this takes back a file begun here, and a retry does
  // not meet EEXIST.
  if (err != 0) ::unlinkat(at.Fd(), name.c_str(), 0);
  return err;
}

int ReadAll(const Folder& at, const std::string& name, std::string* data, Entry* opened) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one; the fstat check then turns both away with EINVAL.
  const int fd = ::openat(at.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (err == 0 && opened != nullptr) Fill(st, opened);
  data->clear();
  char buffer[65536];
  while (err == 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    data->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return err;
}

int GiveFile(const Folder& at, const std::string& name, uid_t owner, gid_t group, unsigned mode) {
  const int fd = ::openat(at.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  // A second name would make this another file's too: a file of the
  // system's linked into the folder must never be given away.
  if (err == 0 && st.st_nlink != 1) err = EMLINK;
  if (err == 0) err = Settle(fd, owner, group, mode);
  ::close(fd);
  return err;
}

int GiveFolder(const Folder& folder, uid_t owner, gid_t group, unsigned mode) {
  return Settle(folder.Fd(), owner, group, mode);
}

int MakeLink(const Folder& at, const std::string& name, const std::string& target, uid_t owner,
             gid_t group) {
  if (::symlinkat(target.c_str(), at.Fd(), name.c_str()) != 0) return errno;
  return ::fchownat(at.Fd(), name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int Remove(const Folder& at, const std::string& name) {
  return ::unlinkat(at.Fd(), name.c_str(), 0) == 0 ? 0 : errno;
}

int Flush(const Folder& folder) { return ::fsync(folder.Fd()) == 0 ? 0 : errno; }

int ListNames(const Folder& folder, std::string* names) {
  // closedir closes the descriptor it was given, so it gets a duplicate and folder keeps its own.
  // The two share one read position, which is why the listing rewinds first.
  const int fd = ::dup(folder.Fd());
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  ::rewinddir(dir);
  names->clear();
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    *names += name;
    *names += '\0';
  }
  ::closedir(dir);
  return 0;
}

bool LookUpUser(const std::string& name, uid_t* uid, gid_t* gid) {
  struct passwd entry, *found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown name returns 0 with found left null, so both tests are needed.
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;
  *uid = found->pw_uid;
  *gid = found->pw_gid;
  return true;
}

std::string UserName(uid_t uid) {
  struct passwd entry, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  // An owner without an account still gets a text: uid 1234 becomes "1234".
  return std::to_string(uid);
}

std::string SelfPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace gate::node
