#include "support/MemoryFileSystem.h"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <set>
#include <tuple>

#include "platform/Pattern.h"
#include "support/ListSearch.h"

namespace gate::test {

// The folder part keeps its trailing backslash: "a\b\c" gives "a\b\", and a bare "c" gives the
// empty root. order_ and Touches use this form, while nodes_ has folders without the backslash.
std::string MemoryFileSystem::DirOf(const std::string& path) {
  size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string MemoryFileSystem::NameOf(const std::string& path) {
  return path.substr(DirOf(path).size());
}

bool MemoryFileSystem::DirExists(const std::string& path) const {
  const std::string dir = DirOf(path);
  if (dir.empty()) return true;
  auto it = nodes_.find(dir.substr(0, dir.size() - 1));
  return it != nodes_.end() && !it->second.File;
}

// A name already there keeps its place in the folder's order but gets a new Made stamp, by which a
// live search knows that it was made again.
void MemoryFileSystem::Link(const std::string& path, Node node) {
  if (nodes_.count(path) == 0) order_[DirOf(path)].push_back(NameOf(path));
  node.Made = ++made_;
  nodes_[path] = std::move(node);
}

// Reports each name of the folder, as it stands at every call, once for
// each time it was made and once for each file that stood under it when
// asked: a file system may list a name anew whose file was swapped.
class LiveMemorySearch final : public DirectorySearch {
 public:
  LiveMemorySearch(const MemoryFileSystem& fs, std::string dir, std::string mask)
      : fs_(fs), dir_(std::move(dir)), mask_(std::move(mask)) {}
  int Error() const override { return 0; }
  int Next(std::string* name) override {
    // A gate that met its own rebuilt messages for ever would never end.
    if (++asked_ > kMaxReports) return kNotFound;
    for (const std::string& entry : fs_.Names(dir_)) {
      const MemoryFileSystem::Node& node = fs_.nodes_.at(dir_ + entry);
      // The stamp tells a name made again; the pointer tells a file swapped in by Exchange, which
      // leaves the stamp alone. A name reported with stamp 4 is reported once more when it is
      // linked anew with stamp 7.
      const auto key = std::make_tuple(entry, node.Made, static_cast<const void*>(node.File.get()));
      if (!MatchesPattern(entry, mask_) || reported_.count(key) != 0) continue;
      reported_.insert(key);
      kind_ = fs_.nodes_.at(dir_ + entry).File ? EntryKind::Regular : EntryKind::Other;
      *name = entry;
      return 0;
    }
    return kNotFound;
  }
  EntryKind Kind() const override { return kind_; }

 private:
  static constexpr int kMaxReports = 10000;
  const MemoryFileSystem& fs_;
  std::string dir_, mask_;
  std::set<std::tuple<std::string, uint64_t, const void*>> reported_;
  int asked_ = 0;
  EntryKind kind_ = EntryKind::Other;
};

// The name must exist, since std::find has to hit: erasing end() is undefined. Iterators to the
// node end here, so callers copy what they still need first.
void MemoryFileSystem::Unlink(const std::string& path) {
  nodes_.erase(path);
  std::vector<std::string>& names = order_[DirOf(path)];
  names.erase(std::find(names.begin(), names.end(), NameOf(path)));
}

void MemoryFileSystem::CommitAll() {
  committed_ = nodes_;
  journal_.clear();
}

bool MemoryFileSystem::Touches(const Change& change, const std::string& dir) {
  return DirOf(change.From) == dir || (!change.To.empty() && DirOf(change.To) == dir);
}

void MemoryFileSystem::Apply(std::map<std::string, Node>& names, const Change& c) {
  // A change whose source has gone (or whose target is taken, for a move)
  // is void, as it could not have happened.
  auto holds = [&](const std::string& name, const std::shared_ptr<Inode>& file) {
    auto it = names.find(name);
    // Compares the Inode itself, so another file under the same name does not count.
    return it != names.end() && it->second.File == file;
  };
  switch (c.What) {
    case Change::Made:
      if (names.count(c.From) == 0) names[c.From] = c.Made_;
      break;
    case Change::Removed:
      if (holds(c.From, c.FromFile)) names.erase(c.From);
      break;
    case Change::Replaced:
      if (holds(c.From, c.FromFile)) {
        names[c.To] = names[c.From];
        names.erase(c.From);
      }
      break;
    case Change::Exchanged:
      if (holds(c.From, c.FromFile) && holds(c.To, c.ToFile)) std::swap(names[c.From], names[c.To]);
      break;
  }
}

void MemoryFileSystem::Commit(const std::string& dir) {
  // The changes in the folder, and every earlier change to a name they
  // work on, which they build upon; the rest stays unflushed.
  std::vector<bool> take(journal_.size(), false);
  std::set<std::string> built_upon;  // the names of the changes taken so far
  // Goes from newest to oldest, so a change that is taken pulls in the earlier ones on its names.
  // If "a\t" was made and then moved to "b\m", flushing "b\" takes the move and then the making,
  // since "a\t" is by now in built_upon.
  for (size_t i = journal_.size(); i-- > 0;) {
    const Change& c = journal_[i];
    if (!Touches(c, dir) && built_upon.count(c.From) == 0 && (c.To.empty() || built_upon.count(c.To) == 0))
      continue;
    take[i] = true;
    built_upon.insert(c.From);
    if (!c.To.empty()) built_upon.insert(c.To);
  }
  std::vector<Change> rest;
  // Applied oldest first, as a move finds its source only once the making has been applied.
  for (size_t i = 0; i < journal_.size(); ++i) {
    if (take[i]) {
      Apply(committed_, journal_[i]);
    } else {
      rest.push_back(journal_[i]);
    }
  }
  journal_ = std::move(rest);
}

void MemoryFileSystem::AddDir(const std::string& path) {
  Link(path, Node{nullptr});
  // This also makes durable any name change still waiting in the journal.
  CommitAll();
}

std::shared_ptr<MemoryFileSystem::Inode> MemoryFileSystem::NewInode() {
  auto inode = std::make_shared<Inode>();
  inode->Id = next_id_++;
  return inode;
}

void MemoryFileSystem::AddFile(const std::string& path, std::string data, bool read_only, uint64_t id) {
  auto inode = NewInode();
  if (id != 0) {
    inode->Id = id;
    next_id_ = std::max(next_id_, id + 1);
  }
  inode->Data = inode->Durable = std::move(data);
  inode->ReadOnly = read_only;
  Link(path, Node{inode});
  // As found on the disk; with nothing unflushed, only this name is new.
  if (journal_.empty()) {
    committed_[path] = nodes_.at(path);
  } else {
    CommitAll();
  }
}

void MemoryFileSystem::Append(const std::string& path, const std::string& data) {
  Inode* inode = InodeOf(path);
  if (inode == nullptr) return;
  inode->Data += data;
  // Changed notices the append through the version. Durable is left alone, so a crash image lacks
  // the added data until a Flush.
  ++inode->Version;
}

// Null for a missing name and for a folder alike. The pointer owns nothing: it lasts only as long
// as a name, a handle or another record here holds the file.
MemoryFileSystem::Inode* MemoryFileSystem::InodeOf(const std::string& path) {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : it->second.File.get();
}

std::string MemoryFileSystem::Contents(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() || !it->second.File ? std::string() : it->second.File->Data;
}

std::vector<std::string> MemoryFileSystem::Names(const std::string& dir) const {
  auto it = order_.find(dir);
  return it == order_.end() ? std::vector<std::string>() : it->second;
}

std::vector<MemoryFileSystem::Image> MemoryFileSystem::CrashImages(size_t most,
                                                                   std::vector<ImageIds>* ids) const {
  const size_t n = journal_.size();
  // Which changes of the journal reach the disk in each image.
  std::vector<std::vector<bool>> subsets;
  if (n < 63 && (1ull << n) <= most) {
    for (uint64_t bits = 0; bits < (1ull << n); ++bits) {
      std::vector<bool> subset(n);
      for (size_t i = 0; i < n; ++i) subset[i] = (bits >> i & 1) != 0;
      subsets.push_back(std::move(subset));
    }
  } else {
    // Too many to list: none and all of them, prefixes of evenly spread
    // lengths (what a file system that keeps order leaves), and subsets
    // drawn from a fixed seed, so that every run checks the same images.
    subsets.push_back(std::vector<bool>(n, false));
    subsets.push_back(std::vector<bool>(n, true));
    const size_t prefixes = (most - 2) / 2;
    for (size_t p = 1; p <= prefixes; ++p) {
      std::vector<bool> subset(n);
      for (size_t i = 0; i < n * p / (prefixes + 1); ++i) subset[i] = true;
      subsets.push_back(std::move(subset));
    }
    uint64_t state = 0x9E3779B97F4A7C15ull ^ n;
    while (subsets.size() < most) {
      std::vector<bool> subset(n);
      for (size_t i = 0; i < n; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        subset[i] = (state >> 62 & 1) != 0;
      }
      subsets.push_back(std::move(subset));
    }
  }
  std::vector<Image> images;
  for (const std::vector<bool>& subset : subsets) {
    std::map<std::string, Node> names = committed_;
    for (size_t i = 0; i < n; ++i)
      if (subset[i]) Apply(names, journal_[i]);
    Image image;
    ImageIds image_ids;
    for (const auto& [path, node] : names) {
      if (!node.File) continue;
      image[path] = node.File->Durable;
      image_ids[path] = node.File->Id;
    }
    images.push_back(std::move(image));
    if (ids) ids->push_back(std::move(image_ids));
  }
  return images;
}

int MemoryFileSystem::Open(const std::string& path, OpenMode mode, FileHandle* handle) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) {
    if (mode != OpenMode::AppendCreate) return kNotFound;
    if (!DirExists(path)) return kNotFound;
    Node node{NewInode()};
    Link(path, node);
    journal_.push_back({Change::Made, path, "", node, nullptr, nullptr});
    it = nodes_.find(path);
  }
  if (!it->second.File) return kNotRegularFile;
  const bool writing = mode != OpenMode::Read && mode != OpenMode::ReadNoLink;
  if (writing && it->second.File->ReadOnly) return kReadOnly;
  *handle = next_handle_++;
  const Inode& inode = *it->second.File;
  handles_[*handle] = Handle{it->second.File, writing, inode.Version, inode.Data.size()};
  return 0;
}

int MemoryFileSystem::LockRun(const std::string& lock_path, bool* made) {
  *made = false;
  if (LockFailsWith != 0) return LockFailsWith;
  if (LockRefusals != 0) {
    if (LockRefusals > 0) --LockRefusals;
    return kLockHeld;
  }
  if (nodes_.count(lock_path) == 0) {
    if (!DirExists(lock_path)) return kNotFound;
    Node node{NewInode()};
    node.File->Mode = 0600;
    Link(lock_path, node);
    journal_.push_back({Change::Made, lock_path, "", node, nullptr, nullptr});
    *made = true;
  }
  lock_path_ = lock_path;
  return 0;
}

int MemoryFileSystem::Identity(FileHandle handle, FileIdentity* id) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  *id = {1, it->second.File->Id};
  return 0;
}

int MemoryFileSystem::IdentityOf(const std::string& path, FileIdentity* id) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return kNotFound;
  if (!it->second.File) return kNotRegularFile;
  *id = {1, it->second.File->Id};
  return 0;
}

int MemoryFileSystem::WriteRunNote(std::string_view text, bool flush) {
  Inode* lock = lock_path_.empty() ? nullptr : InodeOf(lock_path_);
  if (lock == nullptr) return kFileNotOpen;
  lock->Data.assign(text);
  ++lock->Version;
  if (flush) lock->Durable = lock->Data;
  return 0;
}

int MemoryFileSystem::ReadRunNote(std::string* text) {
  const Inode* lock = lock_path_.empty() ? nullptr : InodeOf(lock_path_);
  if (lock == nullptr) return kFileNotOpen;
  *text = lock->Data;
  return 0;
}

int MemoryFileSystem::Create(const std::string& path, FileHandle* handle) {
  if (nodes_.count(path) != 0) return EEXIST;
  if (!DirExists(path)) return kNotFound;
  Node node{NewInode()};
  node.File->Mode = 0600;
  Link(path, node);
  journal_.push_back({Change::Made, path, "", node, nullptr, nullptr});
  *handle = next_handle_++;
  handles_[*handle] = Handle{node.File, true};
  return 0;
}

int MemoryFileSystem::Read(FileHandle handle, int64_t offset, void* buffer, size_t n,
                           size_t* got) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  const std::string& data = it->second.File->Data;
  // At or past the end the read succeeds with 0 bytes; from offset 8 of 10 bytes, a request for 4
  // gets 2.
  size_t at = static_cast<size_t>(offset);
  *got = at >= data.size() ? 0 : std::min(n, data.size() - at);
  if (*got) std::memcpy(buffer, data.data() + at, *got);
  return 0;
}

int MemoryFileSystem::Write(FileHandle handle, int64_t offset, const void* data, size_t n,
                            size_t* put) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  if (!it->second.Writable) return EBADF;
  std::string& file = it->second.File->Data;
  size_t at = offset < 0 ? file.size() : static_cast<size_t>(offset);
  if (SpaceLimit >= 0 && at + n > file.size() &&
      SpaceUsed() + static_cast<int64_t>(at + n - file.size()) > SpaceLimit)
    return ENOSPC;
  if (file.size() < at + n) file.resize(at + n, '\0');
  std::memcpy(file.data() + at, data, n);
  ++it->second.File->Version;
  *put = n;
  return 0;
}

int MemoryFileSystem::CopyRange(FileHandle from, int64_t from_offset, FileHandle to,
                                int64_t to_offset, size_t n, size_t* copied) {
  auto in = handles_.find(from);
  if (in == handles_.end()) return EBADF;
  const std::string& data = in->second.File->Data;
  const size_t at = static_cast<size_t>(from_offset);
  const size_t take = at >= data.size() ? 0 : std::min(n, data.size() - at);
  // A copy, because `to` may be the same file and the resize in Write could move its data. The
  // inner min matters past the end, where substr would throw.
  const std::string piece = data.substr(std::min(at, data.size()), take);
  return Write(to, to_offset, piece.data(), piece.size(), copied);
}

int MemoryFileSystem::SyncFileSystems(const std::string&, const std::string&) {
  if (!OneCommit) return kNotSupported;
  for (auto& [path, node] : nodes_)
    if (node.File) node.File->Durable = node.File->Data;
  for (auto& [handle, open] : handles_) open.File->Durable = open.File->Data;
  CommitAll();
  FlushedDirs.push_back("(all)");
  return 0;
}

int64_t MemoryFileSystem::SpaceUsed() const {
  std::set<const Inode*> seen;
  int64_t used = 0;
  auto count = [&](const std::shared_ptr<Inode>& inode) {
    if (inode && seen.insert(inode.get()).second) used += static_cast<int64_t>(inode->Data.size());
  };
  for (const auto& [path, node] : nodes_) count(node.File);
  for (const auto& [handle, open] : handles_) count(open.File);
  return used;
}

int MemoryFileSystem::Size(FileHandle handle, int64_t* size) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  *size = static_cast<int64_t>(it->second.File->Data.size());
  return 0;
}

int MemoryFileSystem::Flush(FileHandle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  it->second.File->Durable = it->second.File->Data;
  return 0;
}

int MemoryFileSystem::Close(FileHandle handle) { return handles_.erase(handle) ? 0 : EBADF; }

int MemoryFileSystem::SameFile(FileHandle handle, const std::string& path, bool* same) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return EBADF;
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return kNotFound;
  *same = it->second.File == h->second.File;
  return 0;
}

int MemoryFileSystem::Changed(FileHandle handle, bool* changed, bool) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return EBADF;
  // The version belongs to the file, so writes through this same handle count as a change too.
  const Inode& inode = *h->second.File;
  *changed = inode.Version != h->second.OpenedVersion || inode.Data.size() != h->second.OpenedSize;
  return 0;
}

int MemoryFileSystem::Truncate(FileHandle handle, int64_t size) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return EBADF;
  if (!h->second.Writable) return EBADF;
  Inode& inode = *h->second.File;
  // Only shrinks: a larger size leaves the data as it is, though the version still goes up.
  if (static_cast<size_t>(size) < inode.Data.size()) inode.Data.resize(static_cast<size_t>(size));
  ++inode.Version;
  return 0;
}

int MemoryFileSystem::Delete(const std::string& path) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return kNotFound;
  if (!it->second.File) return EISDIR;
  // Held before Unlink, which ends the iterator. The journal keeps the file so that Apply can tell
  // whether the name still holds it.
  std::shared_ptr<Inode> file = it->second.File;
  Unlink(path);
  journal_.push_back({Change::Removed, path, "", {}, file, nullptr});
  return 0;
}

int MemoryFileSystem::Exchange(const std::string& a, const std::string& b) {
  if (NoExchange) return kNotSupported;
  if (nodes_.count(a) == 0 || nodes_.count(b) == 0) return kNotFound;
  // Recorded before the swap, as Apply compares the names with the files they held beforehand.
  journal_.push_back({Change::Exchanged, a, b, {}, nodes_[a].File, nodes_[b].File});
  std::swap(nodes_[a].File, nodes_[b].File);
  return 0;
}

int MemoryFileSystem::Replace(const std::string& from, const std::string& to) {
  if (nodes_.count(from) == 0) return kNotFound;
  if (!DirExists(to)) return kNotFound;
  auto target = nodes_.find(to);
  if (target != nodes_.end() && !target->second.File) return EISDIR;
  Node node = nodes_[from];
  Unlink(from);
  // Unlinked first, so that Link takes the name as new and lists it last in its folder.
  if (target != nodes_.end()) Unlink(to);
  Link(to, node);
  journal_.push_back({Change::Replaced, from, to, {}, node.File, nullptr});
  return 0;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  // A taken target is refused here, where Replace would overwrite a file; the journal records both
  // calls as Replaced.
  if (nodes_.count(to) != 0) return EEXIST;
  return Replace(from, to);
}

int MemoryFileSystem::FlushDir(const std::string& dir) {
  // DirExists looks at the parent of a path, so a name is put after the backslash: "in\x" checks
  // "in".
  if (!dir.empty() && !DirExists(dir + "x")) return kNotFound;
  FlushedDirs.push_back(dir);
  Commit(dir);
  return 0;
}

int MemoryFileSystem::CopyAttributes(FileHandle from, FileHandle to) {
  auto a = handles_.find(from), b = handles_.find(to);
  if (a == handles_.end() || b == handles_.end()) return EBADF;
  b->second.File->Owner = a->second.File->Owner;
  // Copies the permission bits only: set-user-ID, set-group-ID and sticky are dropped.
  b->second.File->Mode = a->second.File->Mode & 0777;
  return 0;
}

std::unique_ptr<DirectorySearch> MemoryFileSystem::Search(const std::string& pattern) {
  std::string_view dir, mask;
  SplitPattern(pattern, &dir, &mask);
  // A live search reads the folder again on each Next and refers to this object, so it must not
  // outlive it. The list built below is fixed from the start.
  if (LiveSearch) return std::make_unique<LiveMemorySearch>(*this, std::string(dir), std::string(mask));
  std::vector<ListSearch::Entry> names;
  for (const std::string& name : Names(std::string(dir))) {
    if (!MatchesPattern(name, mask)) continue;
    const bool file = nodes_.at(std::string(dir) + name).File != nullptr;
    names.push_back({name, file ? EntryKind::Regular : EntryKind::Other});
  }
  // A missing folder is reported through the search's Error, not by a null result.
  const std::string folder(dir);
  const bool exists = folder.empty() || (nodes_.count(folder.substr(0, folder.size() - 1)) != 0 &&
                                         !nodes_.at(folder.substr(0, folder.size() - 1)).File);
  return std::make_unique<ListSearch>(std::move(names), exists ? 0 : kNotFound);
}

}  // namespace gate::test
