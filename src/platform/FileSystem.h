#pragma once
// The raw file-system services the gate uses. Each call returns 0 or an error
// code; none keeps state about earlier failures (the latch above does that).
// Paths are in the gate's own form, with "\" as separator; an implementation
// maps them onto its operating system.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gate {

using FileHandle = int;
constexpr FileHandle kNoHandle = -1;

// Codes with a fixed meaning on every platform. Any other non-zero code is
// the operating system's own.
constexpr int kNotFound = 2;
constexpr int kShortRead = 100;
constexpr int kShortWrite = 101;
constexpr int kFileNotOpen = 103;

enum class OpenMode {
  Read,       // an existing file, for reading only
  ReadWrite,  // an existing file, for reading and writing
  Append,     // an existing file, every write goes to its end
};

// Reports the entries of one directory search, one per call, in the
// directory's own order. Not a file operation: it never touches the latch.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  // 0 with *name set to the entry's name, or a non-zero code once there is
  // no further entry (whatever the reason).
  virtual int Next(std::string* name) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int Open(const std::string& path, OpenMode mode, FileHandle* handle) = 0;
  // Creates the file, or empties an existing one, for reading and writing.
  virtual int Create(const std::string& path, FileHandle* handle) = 0;
  // Reads up to n bytes at offset; *got is 0 at the end of the file.
  virtual int Read(FileHandle handle, int64_t offset, void* buffer, size_t n, size_t* got) = 0;
  // Writes n bytes at offset, or at the end of the file when offset is
  // negative (as for Append handles); *put tells how many were stored.
  virtual int Write(FileHandle handle, int64_t offset, const void* data, size_t n,
                    size_t* put) = 0;
  virtual int Size(FileHandle handle, int64_t* size) = 0;
  virtual int Close(FileHandle handle) = 0;
  virtual int Delete(const std::string& path) = 0;
  // Fails, replacing nothing, when `to` exists or lies on another file system.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Puts `from` in place of `to` in one step, replacing it if it exists.
  virtual int RenameReplace(const std::string& from, const std::string& to) = 0;
  // Gives `to` the permissions (and, where allowed, the owner) of `from`.
  virtual int CopyAttributes(FileHandle from, FileHandle to) = 0;

  // Starts a search over the directory part of `pattern` for the names that
  // match its last part ("*.MSG"); every kind of entry is reported.
  virtual std::unique_ptr<DirectorySearch> Search(const std::string& pattern) = 0;

  // The path as the operating system names it, for messages to a person.
  virtual std::string NativePath(const std::string& path) const = 0;
  // The system's own text for one of its codes.
  virtual std::string ErrorText(int code) const = 0;
};

// One file-system call, for counting and fault injection.
enum class FileOp {
  Open,
  Create,
  Read,
  Write,
  Size,
  Close,
  Delete,
  Rename,
  RenameReplace,
  CopyAttributes,
};
constexpr int kFileOpCount = 10;
const char* FileOpName(FileOp op);

}  // namespace gate
