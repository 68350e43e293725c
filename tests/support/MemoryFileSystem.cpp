#include "support/MemoryFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/Pattern.h"
#include "support/ListSearch.h"

namespace gate::test {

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

void MemoryFileSystem::Link(const std::string& path, Node node) {
  if (nodes_.count(path) == 0) order_[DirOf(path)].push_back(NameOf(path));
  node.Made = ++made_;
  nodes_[path] = std::move(node);
}

// Reports each name of the folder, as it stands at every call, once for
// each time it was made.
class LiveMemorySearch final : public DirectorySearch {
 public:
  LiveMemorySearch(const MemoryFileSystem& fs, std::string dir, std::string mask)
      : fs_(fs), dir_(std::move(dir)), mask_(std::move(mask)) {}
  int Error() const override { return 0; }
  int Next(std::string* name) override {
    // A gate that met its own rebuilt messages for ever would never end.
    if (++asked_ > kMaxReports) return kNotFound;
    for (const std::string& entry : fs_.Names(dir_)) {
      const uint64_t made = fs_.nodes_.at(dir_ + entry).Made;
      if (!MatchesPattern(entry, mask_) || reported_.count({entry, made}) != 0) continue;
      reported_.insert({entry, made});
      *name = entry;
      return 0;
    }
    return kNotFound;
  }

 private:
  static constexpr int kMaxReports = 10000;
  const MemoryFileSystem& fs_;
  std::string dir_, mask_;
  std::set<std::pair<std::string, uint64_t>> reported_;
  int asked_ = 0;
};

void MemoryFileSystem::Unlink(const std::string& path) {
  nodes_.erase(path);
  std::vector<std::string>& names = order_[DirOf(path)];
  names.erase(std::find(names.begin(), names.end(), NameOf(path)));
}

void MemoryFileSystem::Commit() {
  committed_ = nodes_;
  journal_.clear();
}

void MemoryFileSystem::AddDir(const std::string& path) {
  Link(path, Node{nullptr});
  Commit();
}

void MemoryFileSystem::AddFile(const std::string& path, std::string data, bool read_only) {
  auto inode = std::make_shared<Inode>();
  inode->Data = inode->Durable = std::move(data);
  inode->ReadOnly = read_only;
  Link(path, Node{inode});
  Commit();
}

std::string MemoryFileSystem::Contents(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() || !it->second.File ? std::string() : it->second.File->Data;
}

std::vector<std::string> MemoryFileSystem::Names(const std::string& dir) const {
  auto it = order_.find(dir);
  return it == order_.end() ? std::vector<std::string>() : it->second;
}

std::vector<MemoryFileSystem::Image> MemoryFileSystem::CrashImages() const {
  std::vector<Image> images;
  const size_t n = journal_.size();
  for (unsigned long subset = 0; subset < (1ul << n); ++subset) {
    std::map<std::string, Node> names = committed_;
    for (size_t i = 0; i < n; ++i) {
      if ((subset & (1ul << i)) == 0) continue;
      const Change& c = journal_[i];
      switch (c.What) {
        case Change::Made: names[c.From] = c.Made_; break;
        case Change::Removed: names.erase(c.From); break;
        case Change::Moved:
          if (names.count(c.From) != 0 && names.count(c.To) == 0) {
            names[c.To] = names[c.From];
            names.erase(c.From);
          }
          break;
      }
    }
    Image image;
    for (const auto& [path, node] : names)
      if (node.File) image[path] = node.File->Durable;
    images.push_back(std::move(image));
  }
  return images;
}

int MemoryFileSystem::Open(const std::string& path, OpenMode mode, FileHandle* handle) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) {
    if (mode != OpenMode::AppendCreate) return kNotFound;
    if (!DirExists(path)) return kNotFound;
    Node node{std::make_shared<Inode>()};
    Link(path, node);
    journal_.push_back({Change::Made, path, "", node});
    it = nodes_.find(path);
  }
  if (!it->second.File) return kNotRegularFile;
  const bool writing = mode != OpenMode::Read;
  if (writing && it->second.File->ReadOnly) return EACCES;
  *handle = next_handle_++;
  handles_[*handle] = Handle{it->second.File, writing};
  return 0;
}

int MemoryFileSystem::Create(const std::string& path, FileHandle* handle) {
  if (nodes_.count(path) != 0) return EEXIST;
  if (!DirExists(path)) return kNotFound;
  Node node{std::make_shared<Inode>()};
  Link(path, node);
  journal_.push_back({Change::Made, path, "", node});
  *handle = next_handle_++;
  handles_[*handle] = Handle{node.File, true};
  return 0;
}

int MemoryFileSystem::Read(FileHandle handle, int64_t offset, void* buffer, size_t n,
                           size_t* got) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  const std::string& data = it->second.File->Data;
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
  if (file.size() < at + n) file.resize(at + n, '\0');
  std::memcpy(file.data() + at, data, n);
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
  const std::string piece = data.substr(std::min(at, data.size()), take);
  return Write(to, to_offset, piece.data(), piece.size(), copied);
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

int MemoryFileSystem::Delete(const std::string& path) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return kNotFound;
  if (!it->second.File) return EISDIR;
  Unlink(path);
  journal_.push_back({Change::Removed, path, "", {}});
  return 0;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  if (nodes_.count(from) == 0) return kNotFound;
  if (nodes_.count(to) != 0) return EEXIST;
  if (!DirExists(to)) return kNotFound;
  Node node = nodes_[from];
  Unlink(from);
  Link(to, node);
  journal_.push_back({Change::Moved, from, to, {}});
  return 0;
}

int MemoryFileSystem::FlushDir(const std::string&) {
  Commit();
  return 0;
}

int MemoryFileSystem::CopyAttributes(FileHandle from, FileHandle to) {
  return handles_.count(from) && handles_.count(to) ? 0 : EBADF;
}

std::unique_ptr<DirectorySearch> MemoryFileSystem::Search(const std::string& pattern) {
  std::string_view dir, mask;
  SplitPattern(pattern, &dir, &mask);
  if (LiveSearch) return std::make_unique<LiveMemorySearch>(*this, std::string(dir), std::string(mask));
  std::vector<std::string> names;
  for (const std::string& name : Names(std::string(dir)))
    if (MatchesPattern(name, mask)) names.push_back(name);
  const std::string folder(dir);
  const bool exists = folder.empty() || (nodes_.count(folder.substr(0, folder.size() - 1)) != 0 &&
                                         !nodes_.at(folder.substr(0, folder.size() - 1)).File);
  return std::make_unique<ListSearch>(std::move(names), exists ? 0 : kNotFound);
}

}  // namespace gate::test
