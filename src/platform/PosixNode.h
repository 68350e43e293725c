#pragma once
// What root needs to make a node's folders and files without ever acting by
// a path that another user could change: each folder is opened from the one
// above it, never through a link, and every name is made, read, given its
// owner or removed relative to the folder's descriptor. POSIX only; for
// netmail-gate-setup. Each call returns 0 or an errno value.

#include <sys/types.h>

#include <string>

namespace gate::node {

// An open folder, closed at its end.
class Folder {
 public:
  Folder() = default;
  explicit Folder(int fd) : fd_(fd) {}
  ~Folder();
  Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int Fd() const { return fd_; }
  bool Open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class Kind { Missing, Folder, File, Link, Other };

// What stands under a name, a link not followed.
struct Entry {
  Kind What = Kind::Missing;
  uid_t Owner = 0;
  gid_t Group = 0;
  unsigned Mode = 0;       // permission bits, with set-ID and sticky
  unsigned Names = 0;      // how many names the file has (hard links)
  std::string LinkTarget;  // for a link
};

// `path` (absolute) itself, as the root of the walk.
int OpenRoot(const std::string& path, Folder* folder);
// The folder `name` in `at`, never through a link (ELOOP for one, ENOTDIR
// for anything but a folder).
int OpenIn(const Folder& at, const std::string& name, Folder* folder);
int Look(const Folder& at, const std::string& name, Entry* entry);
// What the folder open as `folder` is: the one opened, not whatever its
// name holds by now.
int Describe(const Folder& folder, Entry* entry);
int MakeFolder(const Folder& at, const std::string& name, unsigned mode);
// A new file with `data`, made where nothing stands (EEXIST otherwise),
// then given `owner`, `group` and `mode` through its descriptor and put
// on the disk.
int MakeFile(const Folder& at, const std::string& name, const std::string& data, uid_t owner,
             gid_t group, unsigned mode);
// A regular file's bytes, never through a link; with `opened`, what the
// file read is.
int ReadAll(const Folder& at, const std::string& name, std::string* data, Entry* opened = nullptr);
// Gives the regular file `name` (never a link's target, nor a file with
// another name: EMLINK) or the folder open as `folder` its owner, group
// and mode.
int GiveFile(const Folder& at, const std::string& name, uid_t owner, gid_t group, unsigned mode);
int GiveFolder(const Folder& folder, uid_t owner, gid_t group, unsigned mode);
// A symbolic link `name` to `target`, owned by `owner` and `group`.
int MakeLink(const Folder& at, const std::string& name, const std::string& target, uid_t owner,
             gid_t group);
int Remove(const Folder& at, const std::string& name);
int Flush(const Folder& folder);
// Each name of the folder, in turn, to `each`; stops at the first that
// answers false.
template <typename Each>
int ForEachName(const Folder& folder, Each each);
int ListNames(const Folder& folder, std::string* names);  // NUL-separated

bool LookUpUser(const std::string& name, uid_t* uid, gid_t* gid);
std::string UserName(uid_t uid);
// This program's own file, as the system has it.
std::string SelfPath();

template <typename Each>
int ForEachName(const Folder& folder, Each each) {
  std::string names;
  if (const int err = ListNames(folder, &names)) return err;
  for (size_t at = 0; at < names.size();) {
    const size_t end = names.find('\0', at);
    if (!each(names.substr(at, end - at))) break;
    at = end + 1;
  }
  return 0;
}

}  // namespace gate::node
