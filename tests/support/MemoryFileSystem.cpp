#include "support/MemoryFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

void MemoryFileSystem::Link(const std::string& path, Node node) {
  if (nodes_.count(path) == 0) order_[DirOf(path)].push_back(NameOf(path));
  nodes_[path] = std::move(node);
}

void MemoryFileSystem::Unlink(const std::string& path) {
  nodes_.erase(path);
  std::vector<std::string>& names = order_[DirOf(path)];
  names.erase(std::find(names.begin(), names.end(), NameOf(path)));
}

void MemoryFileSystem::AddDir(const std::string& path) { Link(path, Node{nullptr, false}); }

void MemoryFileSystem::AddFile(const std::string& path, std::string data, bool read_only) {
  Link(path, Node{std::make_shared<std::string>(std::move(data)), read_only});
}

std::string MemoryFileSystem::Contents(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() || !it->second.Data ? std::string() : *it->second.Data;
}

std::vector<std::string> MemoryFileSystem::Names(const std::string& dir) const {
  auto it = order_.find(dir);
  return it == order_.end() ? std::vector<std::string>() : it->second;
}

int MemoryFileSystem::Open(const std::string& path, OpenMode mode, FileHandle* handle) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return kNotFound;
  if (!it->second.Data) return EISDIR;
  const bool writing = mode != OpenMode::Read;
  if (writing && it->second.ReadOnly) return EACCES;
  *handle = next_handle_++;
  handles_[*handle] = Handle{it->second.Data, writing};
  return 0;
}

int MemoryFileSystem::Create(const std::string& path, FileHandle* handle) {
  auto it = nodes_.find(path);
  if (it != nodes_.end()) {
    if (!it->second.Data) return EISDIR;
    if (it->second.ReadOnly) return EACCES;
    it->second.Data->clear();
  } else {
    if (!DirOf(path).empty() && nodes_.count(DirOf(path).substr(0, DirOf(path).size() - 1)) == 0)
      return kNotFound;
    AddFile(path, "");
  }
  *handle = next_handle_++;
  handles_[*handle] = Handle{nodes_[path].Data, true};
  return 0;
}

int MemoryFileSystem::Read(FileHandle handle, int64_t offset, void* buffer, size_t n,
                           size_t* got) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  const std::string& data = *it->second.Data;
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
  std::string& file = *it->second.Data;
  size_t at = offset < 0 ? file.size() : static_cast<size_t>(offset);
  if (file.size() < at + n) file.resize(at + n, '\0');
  std::memcpy(file.data() + at, data, n);
  *put = n;
  return 0;
}

int MemoryFileSystem::Size(FileHandle handle, int64_t* size) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  *size = static_cast<int64_t>(it->second.Data->size());
  return 0;
}

int MemoryFileSystem::Close(FileHandle handle) { return handles_.erase(handle) ? 0 : EBADF; }

int MemoryFileSystem::Delete(const std::string& path) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return kNotFound;
  if (!it->second.Data) return EISDIR;
  Unlink(path);
  return 0;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  if (nodes_.count(from) == 0) return kNotFound;
  if (nodes_.count(to) != 0) return EEXIST;
  Node node = nodes_[from];
  Unlink(from);
  Link(to, node);
  return 0;
}

int MemoryFileSystem::RenameReplace(const std::string& from, const std::string& to) {
  if (nodes_.count(from) == 0) return kNotFound;
  Node node = nodes_[from];
  Unlink(from);
  if (nodes_.count(to) != 0) Unlink(to);
  Link(to, node);
  return 0;
}

int MemoryFileSystem::CopyAttributes(FileHandle from, FileHandle to) {
  return handles_.count(from) && handles_.count(to) ? 0 : EBADF;
}


std::unique_ptr<DirectorySearch> MemoryFileSystem::Search(const std::string& pattern) {
  std::string_view dir, mask;
  SplitPattern(pattern, &dir, &mask);
  std::vector<std::string> names;
  for (const std::string& name : Names(std::string(dir)))
    if (MatchesPattern(name, mask)) names.push_back(name);
  return std::make_unique<ListSearch>(std::move(names));
}

}  // namespace gate::test
