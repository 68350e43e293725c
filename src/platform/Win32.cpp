/*
 * Carries out the gate's file, clock and console calls through the Win32 ANSI API. A FileHandle is
 * an index into handles_, with a matching entry in ids_; Open fills that entry with the file's
 * identity, size and write time, and SameFile, Identity and Changed draw on it later. File calls
 * that fail return a system error code or one of the gate's own codes, with 0 for success. The run
 * lock is a separate handle, lock_, which LockRun must set before the run note can be read or
 * written. Searches list a whole folder and filter the names with MatchesPattern.
 */
#include "platform/Win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/Pattern.h"

namespace gate {
namespace {

// A missing file is the one code whose meaning the gate relies on.
int LastError() {
  // Later system calls may overwrite this code, so LastError must run straight after the call that
  // failed.
  DWORD err = GetLastError();
  if (err == ERROR_FILE_NOT_FOUND) return kNotFound;
  // A failure that left no code must not come back as 0, which callers take for success.
  return err == 0 ? ERROR_GEN_FAILURE : static_cast<int>(err);
}

// Others may read, write, rename or delete a file while it is open here; without FILE_SHARE_DELETE
// an open file could not be renamed or deleted.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Steps through one folder's entries, keeping the one last fetched in data_. FindFirstFileA
// already delivers an entry, so pending_ marks it as not yet handed out and Next takes it before
// asking for more. Next gives kNotFound both at the end and after a failed start; Error tells the
// two apart.
class Win32Search final : public DirectorySearch {
 public:
  Win32Search(const std::string& dir, std::string mask) : mask_(std::move(mask)) {
    // dir is joined straight to "*", so it must be empty or end in its separator. Asking for the
    // whole folder leaves the matching to MatchesPattern.
    find_ = FindFirstFileA((dir + "*").c_str(), &data_);
    pending_ = find_ != INVALID_HANDLE_VALUE;
    // Even an empty folder lists "." and "..": a failure means the folder
    // itself is missing or unreadable.
    if (find_ == INVALID_HANDLE_VALUE) {
      const int err = LastError();
      error_ = err == ERROR_PATH_NOT_FOUND ? kNotFound : err;
    }
  }
  int Error() const override { return error_; }
  ~Win32Search() override {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  }
  int Next(std::string* name) override {
    for (;;) {
      if (!pending_) {
        if (find_ == INVALID_HANDLE_VALUE) return kNotFound;
        if (!FindNextFileA(find_, &data_)) {
          const DWORD error = GetLastError();
          return error == ERROR_NO_MORE_FILES ? kNotFound : static_cast<int>(error);
        }
      }
      pending_ = false;
      // The long name only: an 8.3 alias such as FOO~1.MSG for foo.msgx
      // would match the pattern wrongly.
      std::string entry = data_.cFileName;
      if (entry == "." || entry == "..") continue;
      if (!MatchesPattern(entry, mask_)) continue;
      const DWORD not_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                             FILE_ATTRIBUTE_DEVICE;
      // Kind answers for the name Next returned last. A link counts as Other even when it leads to
      // a plain file, because of its reparse point attribute.
      kind_ = (data_.dwFileAttributes & not_file) != 0 ? EntryKind::Other : EntryKind::Regular;
      *name = entry;
      return 0;
    }
  }
  EntryKind Kind() const override { return kind_; }

 private:
  HANDLE find_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data_{};
  bool pending_ = false;
  int error_ = 0;
  std::string mask_;
  EntryKind kind_ = EntryKind::Other;
};

}  // namespace

Win32FileSystem::Win32FileSystem() = default;

Win32FileSystem::~Win32FileSystem() {
  UnlockRun();
  for (void* h : handles_)
    if (h != nullptr) CloseHandle(h);
}

// Stores a handle in the first empty slot, or in a new one at the end: with {A, null, C} it
// returns 1. Resetting the ids_ entry keeps a reused slot from showing the former file's data. A
// number is good until Close, after which it may come to name another file.
FileHandle Win32FileSystem::Keep(void* handle) {
  for (size_t i = 0; i < handles_.size(); ++i) {
    if (handles_[i] == nullptr) {
      handles_[i] = handle;
      ids_[i] = FileId{};
      return static_cast<FileHandle>(i);
    }
  }
  handles_.push_back(handle);
  ids_.resize(handles_.size());
  return static_cast<FileHandle>(handles_.size() - 1);
}

void* Win32FileSystem::Get(FileHandle handle) const {
  // An index out of range gives null, and so does a closed slot, so callers need a single test.
  if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return nullptr;
  return handles_[static_cast<size_t>(handle)];
}

namespace {

// A disk file, and no folder: a pipe, a console or a device is no message.
bool IsRegular(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  return GetFileInformationByHandle(h, info) &&
         (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

int Win32FileSystem::Open(const std::string& path, OpenMode mode, FileHandle* handle) {
  DWORD access = GENERIC_READ;
  const bool no_link = mode == OpenMode::ReadWriteNoLink || mode == OpenMode::ReadNoLink;
  if (mode == OpenMode::ReadWrite || no_link) access = GENERIC_READ | GENERIC_WRITE;
  if (mode == OpenMode::Append || mode == OpenMode::AppendCreate)
    access = FILE_APPEND_DATA | SYNCHRONIZE;
  // The read-only attribute refuses writing; the check is made here, since
  // an emulated attribute (under wine) may not be enforced by the system.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // A missing name goes on to CreateFileA, which makes the file for AppendCreate and reports the
  // error otherwise. Folders are caught early because CreateFileA refuses them with access denied
  // unless backup semantics are asked for.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kNotRegularFile;
    if (no_link && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return kNotRegularFile;
    const bool reading = mode == OpenMode::Read || mode == OpenMode::ReadNoLink;
    if (!reading && (attributes & FILE_ATTRIBUTE_READONLY)) return kReadOnly;
  }
  // A journal is made only where nothing stands, never through a link.
  HANDLE h = CreateFileA(path.c_str(), access, kShare, nullptr,
                         mode == OpenMode::AppendCreate ? CREATE_NEW : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | (no_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                         nullptr);
  // CREATE_NEW found the name taken, so the file there is opened for appending and keeps its
  // contents.
  if (h == INVALID_HANDLE_VALUE && mode == OpenMode::AppendCreate &&
      GetLastError() == ERROR_FILE_EXISTS) {
    h = CreateFileA(path.c_str(), access, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  // Checked again on the handle itself, since the name may have come to stand for something else
  // after its attributes were read.
  if (!IsRegular(h, &info) || (no_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    return kNotRegularFile;
  }
  *handle = Keep(h);
  // A snapshot from the moment of opening: the identity serves SameFile and Identity, the size and
  // write time serve Changed, and the closing true is the Opened mark they test for.
  ids_[static_cast<size_t>(*handle)] = {info.dwVolumeSerialNumber, info.nFileIndexHigh,
                                       info.nFileIndexLow, info.nFileSizeHigh, info.nFileSizeLow,
                                       info.ftLastWriteTime.dwHighDateTime,
                                       info.ftLastWriteTime.dwLowDateTime, true};
  return 0;
}

int Win32FileSystem::Create(const std::string& path, FileHandle* handle) {
  // CREATE_NEW fails on any name that exists; a link is opened as itself,
  // never followed.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *handle = Keep(h);
  return 0;
}

int Win32FileSystem::Read(FileHandle handle, int64_t offset, void* buffer, size_t n,
                          size_t* got) {
  HANDLE h = Get(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  OVERLAPPED at{};
  // The position is split into two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD read = 0;
  // ReadFile takes a 32-bit count, so larger requests are cut to 1 GiB; a plain cast would turn 4
  // GiB into 0. The caller must go by got, not n, and the same holds for put in Write.
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(h, buffer, want, &read, &at)) {
    // Reading at or past the end is no error: the call returns 0 with got set to 0.
    if (GetLastError() != ERROR_HANDLE_EOF) return LastError();
    read = 0;
  }
  *got = read;
  return 0;
}

int Win32FileSystem::Write(FileHandle handle, int64_t offset, const void* data, size_t n,
                           size_t* put) {
  HANDLE h = Get(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  DWORD written = 0;
  BOOL ok;
  if (offset < 0) {
    ok = WriteFile(h, data, want, &written, nullptr);  // an append handle writes at the end
  } else {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    ok = WriteFile(h, data, want, &written, &at);
  }
  if (!ok) return LastError();
  *put = written;
  return 0;
}

int Win32FileSystem::Size(FileHandle handle, int64_t* size) {
  HANDLE h = Get(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER s;
  if (!GetFileSizeEx(h, &s)) return LastError();
  *size = s.QuadPart;
  return 0;
}

int Win32FileSystem::CopyRange(FileHandle, int64_t, FileHandle, int64_t, size_t, size_t*) {
  return kNotSupported;  // no copy between open files inside the system
}

int Win32FileSystem::Flush(FileHandle handle) {
  HANDLE h = Get(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  return FlushFileBuffers(h) ? 0 : LastError();
}

int Win32FileSystem::Close(FileHandle handle) {
  HANDLE h = Get(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  // The slot is emptied before CloseHandle, so the destructor does not close the handle again, and
  // Keep can reuse the number even if closing fails.
  handles_[static_cast<size_t>(handle)] = nullptr;
  return CloseHandle(h) ? 0 : LastError();
}

int Win32FileSystem::SameFile(FileHandle handle, const std::string& path, bool* same) {
  HANDLE h = Get(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  const FileId& mine = ids_[static_cast<size_t>(handle)];
  BY_HANDLE_FILE_INFORMATION there;
  // No access asked: a look at the file's identity, which nobody's sharing
  // mode refuses.
  HANDLE other = CreateFileA(path.c_str(), 0, kShare, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A link at path is followed here, unlike in IdentityOf, so the comparison is with the file it
  // leads to.
  if (other == INVALID_HANDLE_VALUE) return LastError();
  const BOOL ok = GetFileInformationByHandle(other, &there);
  // The error is read before CloseHandle, which could overwrite it.
  const int err = ok ? 0 : LastError();
  CloseHandle(other);
  if (err != 0) return err;
  *same = mine.Volume == there.dwVolumeSerialNumber && mine.High == there.nFileIndexHigh &&
          mine.Low == there.nFileIndexLow;
  return 0;
}

int Win32FileSystem::Truncate(FileHandle handle, int64_t size) {
  HANDLE h = Get(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER at;
  at.QuadPart = size;
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return LastError();
  return 0;
}

// The status time is not asked here: Windows keeps no time that no program
// can set, and the check by file index covers a replaced file.
int Win32FileSystem::Changed(FileHandle handle, bool* changed, bool) {
  HANDLE h = Get(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  const FileId& then = ids_[static_cast<size_t>(handle)];
  // Without the Opened mark there is no snapshot to compare with, so the call fails instead of
  // giving an answer.
  if (!then.Opened) return ERROR_INVALID_HANDLE;
  BY_HANDLE_FILE_INFORMATION now;
  if (!GetFileInformationByHandle(h, &now)) return LastError();
  *changed = now.nFileSizeHigh != then.SizeHigh || now.nFileSizeLow != then.SizeLow ||
             now.ftLastWriteTime.dwHighDateTime != then.WriteHigh ||
             now.ftLastWriteTime.dwLowDateTime != then.WriteLow;
  return 0;
}

int Win32FileSystem::Delete(const std::string& path) {
  return DeleteFileA(path.c_str()) ? 0 : LastError();
}

int Win32FileSystem::Exchange(const std::string&, const std::string&) {
  // Windows cannot swap two names in one step; the caller checks the file
  // by its index, then replaces it.
  return kNotSupported;
}

int Win32FileSystem::Replace(const std::string& from, const std::string& to) {
  // Through to the disk before it returns, as NTFS's journal allows.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : LastError();
}

int Win32FileSystem::Rename(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a name already standing at the destination makes this fail,
  // where Replace would overwrite it.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : LastError();
}

int Win32FileSystem::FlushDir(const std::string&) {
  // NTFS writes a rename to its journal, and a folder cannot be flushed on
  // its own: the file's flush before the rename is what keeps the data.
  return 0;
}

int Win32FileSystem::CopyAttributes(FileHandle from, FileHandle to) {
  HANDLE source = Get(from), target = Get(to);
  if (source == nullptr || target == nullptr) return ERROR_INVALID_HANDLE;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(source, &info)) return LastError();
  const DWORD kept = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                              FILE_ATTRIBUTE_ARCHIVE);
  // The archive bit alone is not worth a call: 0x20 returns here, while 0x22, hidden and archive,
  // is written. The write replaces the target's whole attribute set, which is why kept carries the
  // archive bit too.
  if ((kept & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0) return 0;
  FILE_BASIC_INFO basic{};  // zero times: leave them as they are
  basic.FileAttributes = kept;
  return SetFileInformationByHandle(target, FileBasicInfo, &basic, sizeof basic) ? 0 : LastError();
}

int Win32FileSystem::LockRun(const std::string& lock_path, bool* made) {
  *made = false;
  if (lock_ != nullptr) return 0;
  // Opened without sharing: while one run has it, no other can open it.
  HANDLE h = CreateFileA(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // A sharing violation means another holder, which callers can tell from a real failure by
  // kLockHeld. On success OPEN_ALWAYS leaves ERROR_ALREADY_EXISTS if the file was there, so made
  // must be worked out before another system call.
  if (h == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_SHARING_VIOLATION ? kLockHeld : LastError();
  *made = GetLastError() != ERROR_ALREADY_EXISTS;
  lock_ = h;
  return 0;
}

void Win32FileSystem::UnlockRun() {
  if (lock_ == nullptr) return;
  CloseHandle(lock_);  // closing the handle drops its locks
  lock_ = nullptr;
}

int Win32FileSystem::Identity(FileHandle handle, FileIdentity* id) {
  HANDLE h = Get(handle);
  if (h == nullptr) return ERROR_INVALID_HANDLE;
  const FileId& known = ids_[static_cast<size_t>(handle)];
  // The snapshot from Open answers without asking the system. The two index halves join into one
  // number: High 1 and Low 2 give 0x100000002.
  if (known.Opened) {
    *id = {known.Volume, static_cast<uint64_t>(known.High) << 32 | known.Low};
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastError();
  *id = {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return 0;
}

int Win32FileSystem::IdentityOf(const std::string& path, FileIdentity* id) {
  // No access asked, and a link opened as itself.
  HANDLE h = CreateFileA(path.c_str(), 0, kShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(h, &info);
  const int err = ok ? 0 : LastError();
  CloseHandle(h);
  if (err != 0) return err;
  // Backup semantics let a folder be opened above, and a link is opened as itself, so both have to
  // be turned away here.
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return kNotRegularFile;
  *id = {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return 0;
}

int Win32FileSystem::WriteRunNote(std::string_view text, bool flush) {
  // The note is the content of the lock file itself. Since that file is opened without sharing, it
  // has to be written through lock_ and not through a second handle.
  if (lock_ == nullptr) return kFileNotOpen;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(lock_, start, nullptr, FILE_BEGIN)) return LastError();
  if (!text.empty()) {
    DWORD put = 0;
    if (!WriteFile(lock_, text.data(), static_cast<DWORD>(text.size()), &put, nullptr)) return LastError();
    if (put != text.size()) return kShortWrite;
  }
  // Cuts off what is left of a longer old note: 5 bytes written over 20 leave the pointer, and so
  // the new end, at 5. An empty text leaves an empty file.
  if (!SetEndOfFile(lock_)) return LastError();
  return flush && !FlushFileBuffers(lock_) ? LastError() : 0;
}

int Win32FileSystem::ReadRunNote(std::string* text) {
  if (lock_ == nullptr) return kFileNotOpen;
  text->clear();
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(lock_, start, nullptr, FILE_BEGIN)) return LastError();
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(lock_, buffer, sizeof buffer, &got, nullptr)) return LastError();
    if (got == 0) return 0;
    text->append(buffer, got);
  }
}

std::unique_ptr<DirectorySearch> Win32FileSystem::Search(const std::string& pattern) {
  std::string_view dir, mask;
  SplitPattern(pattern, &dir, &mask);
  return std::make_unique<Win32Search>(std::string(dir), std::string(mask));
}

bool Win32FileSystem::OutOfSpace(int code) const {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
}

std::string Win32FileSystem::ErrorText(int code) const {
  if (code == kNotFound) code = ERROR_FILE_NOT_FOUND;
  char buffer[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  // System texts usually end in a full stop and a line break, which are stripped here. A code the
  // system has no text for becomes its number, such as "error 12345".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

LocalDateTime Win32Clock::Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  LocalDateTime now;
  now.Year = t.wYear;
  now.Month = t.wMonth;
  now.Day = t.wDay;
  now.Hour = t.wHour;
  now.Minute = t.wMinute;
  now.Second = t.wSecond;
  return now;
}

// Counts from system start, so setting the wall clock does not disturb intervals measured with it.
int64_t Win32Clock::SteadyMs() { return static_cast<int64_t>(GetTickCount64()); }

void Win32Clock::SleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

bool Win32Console::Utf8() const { return GetConsoleOutputCP() == CP_UTF8; }

namespace {
// Straight to the handle: no C runtime text mode turns CR LF into CR CR LF.
void WriteAll(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  // A process may have no standard handle, in which case the text is dropped. WriteFile may take
  // just a part, so the loop goes on with the rest.
  while (!text.empty() && h != INVALID_HANDLE_VALUE && h != nullptr) {
    DWORD written = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0)
      return;
    text.remove_prefix(written);
  }
}
}  // namespace

void Win32Console::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteAll(STD_OUTPUT_HANDLE, line);
}

void Win32Console::ErrorLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(STD_ERROR_HANDLE, line);
}

// Returns the reason writing would fail, or an empty text if none is found. The read-only
// attribute on a folder does not stop files being made in it, so that test is skipped for folders.
std::string Win32WriteBlocker(const std::string& native, bool folder) {
  const DWORD attributes = GetFileAttributesA(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "cannot be found";
  if (!folder && (attributes & FILE_ATTRIBUTE_READONLY)) return "the read-only attribute";
  return std::string();
}

std::string Win32AppendBlocker(const std::string& native) {
  const DWORD attributes = GetFileAttributesA(native.c_str());
  // A name that does not exist yet blocks nothing, since an append may create the file.
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::string();
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
    return "not a regular file";
  return Win32WriteBlocker(native, false);
}

// Probes the file LockRun holds: it is opened there without sharing, so during a run this open
// fails with a sharing violation. Other failures, a missing file among them, count as Idle. The
// probe's own handle is closed at once, because while open it would keep a run from taking the
// lock.
RunState Win32RunInProgress(const std::string& native) {
  HANDLE h = CreateFileA(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return RunState::Idle;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? RunState::InProgress : RunState::Idle;
}

std::string Win32ProgramPath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    // A count equal to the buffer size means the path was cut: 300 characters into 260 return 260,
    // the buffer grows to 520, and the next call returns 300.
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace gate
