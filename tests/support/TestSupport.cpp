/*
 * Puts tests on a real disk: it makes scratch folders, writes and reads files, builds stored
 * messages byte by byte, and runs the gate in-process or prepares a home and an environment for a
 * separate program. GateHome joins these: its constructor makes the netmail folder, the Write
 * methods fill the home through WriteFile, Run passes it to RunGate, and Message and Log read back
 * what is there. Config and users have to be written before Run, as the constructor writes
 * neither.
 */
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "message/Kludges.h"

namespace fs = std::filesystem;

namespace gate::test {

#ifdef _WIN32
// These get external linkage only because the header declares them extern first; a plain const at
// namespace scope would be local to this source.
const int kExistsCode = ERROR_ALREADY_EXISTS;
const int kOtherDriveCode = ERROR_NOT_SAME_DEVICE;
const int kNoSpaceCode = ERROR_DISK_FULL;
#else
const int kExistsCode = EEXIST;
const int kOtherDriveCode = EXDEV;
const int kNoSpaceCode = ENOSPC;
#endif

// create_directory gives false both for a name already taken and for an error, so either leads to
// another random name; a base that cannot be written ends in the throw after 100 tries.
TempDir::TempDir(const std::string& base) {
  fs::path root = base.empty() ? fs::temp_directory_path() : fs::path(base);
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = root / ("gate-test-" + std::to_string(random() % 1000000000));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      // Trailing separators are cut because operator/ adds its own.
      path_ = candidate.string();
      while (path_.size() > 1 && (path_.back() == '/' || path_.back() == '\\')) path_.pop_back();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder in " + root.string());
}

TempDir::~TempDir() { RemoveTree(path_); }

void SetReadOnly(const std::string& path, bool read_only) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // SetFileAttributesA replaces the whole set, so the other attributes are read first and carried
  // over.
  attributes = read_only ? (attributes | FILE_ATTRIBUTE_READONLY)
                         : (attributes & ~FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA(path.c_str(), attributes);
#else
  chmod(path.c_str(), read_only ? 0444 : 0644);
#endif
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Read-only entries would stop the removal on Windows.
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    for (const auto& entry : fs::directory_iterator(path, ec)) {
      // Links are skipped because changing the mode through one would alter its target, which may
      // lie outside the tree.
      if (!fs::is_symlink(entry.symlink_status(ec))) SetReadOnly(entry.path().string(), false);
    }
  }
  fs::remove_all(path, ec);
}

void WriteFile(const std::string& path, const Bytes& data) {
  // Binary mode keeps message bytes as given; text mode on Windows would turn each \n into \r\n.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

bool MoveOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

void MakeDir(const std::string& path) {
  std::error_code ec;
  // A folder that is already there is no error, and other failures are dropped too; the parent has
  // to exist.
  fs::create_directory(path, ec);
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string FrozenClockLibrary() {
#ifdef _WIN32
  return std::string();
#else
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"})
    if (Exists(path)) return path;
  return std::string();
#endif
}

void FreezeClockForExec(const std::string& when) {
#ifndef _WIN32
  // This changes the calling process's own environment, which exec then hands on; hence the call
  // belongs in the child, after the fork.
  setenv("LD_PRELOAD", FrozenClockLibrary().c_str(), 1);
  setenv("FAKETIME", when.c_str(), 1);
  setenv("DONT_FAKE_MONOTONIC", "1", 1);
  // The clock only: file times stay the system's, alike from every stat
  // call (the library fakes some of them and not others).
  setenv("NO_FAKE_STAT", "1", 1);
  unsetenv("FAKETIME_SHARED");
#else
  (void)when;
#endif
}

std::string FrozenClockPrefix(const std::string& when) {
  // The quotes keep the space inside `when` from splitting the assignment, so `when` may not hold
  // a single quote itself.
  return "LD_PRELOAD='" + FrozenClockLibrary() + "' FAKETIME='" + when +
         "' DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 ";
}

Unprivileged UnprivilegedUser() {
  Unprivileged user;
#ifndef _WIN32
  user.Uid = getuid();
  user.Gid = getgid();
  // The effective id is tested, not the real one, because it decides what file access is granted.
  if (geteuid() == 0) {
    user.Prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
    user.Uid = 65534;
    user.Gid = 65534;
  }
#endif
  return user;
}

std::string GatePath(const std::string& native) {
  std::string out = native;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

const Bytes& AnnaToJohn() {
  static const Bytes message = BuildMessage({"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"});
  return message;
}

Bytes BuildMessage(const MessageSpec& fields) {
  Bytes header(190, '\0');
  auto put = [&](size_t offset, size_t size, const std::string& text) {
    // Equal lengths are swapped, so the header stays 190 bytes. "Anna" fills bytes 0 to 3 and
    // leaves zeros after it; a 40-character name is cut to 36 and has no NUL in its field.
    header.replace(offset, std::min(size, text.size()), text.substr(0, size));
  };
  put(0, 36, fields.From);
  put(36, 36, fields.To);
  put(72, 72, fields.Subject);
  // The text is 19 characters, which leaves the field's twentieth byte as its NUL.
  put(144, 20, "05 Mar 24  09:07:00");
  // Low byte first: 0x0181 is stored as 0x81 at 186 and 0x01 at 187, and WordAt(message, 186)
  // gives 0x0181 again.
  header[186] = static_cast<char>(fields.Attribute & 0xFF);
  header[187] = static_cast<char>(fields.Attribute >> 8);
  Bytes message = header + fields.Body;
  if (fields.Terminate) message += '\0';
  return message;
}

Bytes Header(const Bytes& message) { return message.substr(0, 190); }

uint16_t WordAt(const Bytes& data, size_t offset) {
  // Without the uint8_t casts a signed char 0x81 would widen to 0xFF81 and spoil the high byte.
  // Both offset and offset + 1 must lie within the data.
  return static_cast<uint16_t>(static_cast<uint8_t>(data[offset]) |
                               (static_cast<uint8_t>(data[offset + 1]) << 8));
}

KludgeScan ScanKludges(std::string_view body) {
  KludgeScanner scanner;
  static_cast<void>(scanner.Feed(body));
  return scanner.Finish();
}

void GateHome::PrepareAnna(int messages) {
  WriteConfig();
  WriteUsers("99:100/5 Anna\n");
  for (int n = 1; n <= messages; ++n) WriteMessage(std::to_string(n) + ".MSG", AnnaToJohn());
}

bool GateHome::Gated(const std::string& name) const {
  // A missing message reads as empty and so gives false.
  return Message(name).find(" Telkaro'S Gate v1.01\r") != std::string::npos;
}

Bytes FilteredInPieces(const Bytes& body, size_t piece) {
  AddressingFilter filter;
  std::string kept;
  size_t at = 0;
  // `piece` must not be 0, or `at` would never advance. With 10 bytes and a piece of 4 the filter
  // is fed 4, 4 and 2, unless it ends or takes less than it was given.
  while (at < body.size() && !filter.Ended()) {
    const std::string_view next = std::string_view(body).substr(at, piece);
    const size_t taken = filter.Feed(next, &kept);
    at += taken;
    if (taken < next.size()) break;
  }
  // Finish may still add to `kept`, so it has to come before the rest of the body is joined on.
  filter.Finish(&kept);
  return kept + body.substr(static_cast<size_t>(filter.KeptFrom()));
}

void WriteProgramHome(const TempDir& home, const std::string& program, const std::string& users) {
  MakeDir(home / "net");
  WriteFile(home / "gate", ReadFile(program));
  // WriteFile sets no execute bit; mode 0755 lets users other than the owner run the copy too,
  // such as the one UnprivilegedUser names.
  fs::permissions(home / "gate", fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  WriteFile(home / "gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\n"
                               "MYFIDOADDRESS 2:5020/1000.7\nNETMAIL " + (home / "net") + "\n");
  WriteFile(home / "gate.usr", users);
}

LocalDateTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                 uint16_t second) {
  LocalDateTime t;
  t.Year = year;
  t.Month = month;
  t.Day = day;
  t.Hour = hour;
  t.Minute = minute;
  t.Second = second;
  return t;
}

// Net is built from Dir, which works because Dir is declared first; for the same reason the folder
// is removed last, after the other members are gone.
GateHome::GateHome() : Net(Dir / "net") { MakeDir(Net); }

void GateHome::WriteConfig(const std::string& address, const std::string& fidogate,
                           const std::string& myfido) {
  WriteFile(Home("gate.cfg"), "ADDRESS " + address + "\nFIDOGATE " + fidogate +
                                  "\nMYFIDOADDRESS " + myfido + "\nNETMAIL " + Net + "\n");
}

void GateHome::WriteUsers(const std::string& text) { WriteFile(Home("gate.usr"), text); }

void GateHome::WriteMessage(const std::string& name, const Bytes& data) {
  WriteFile(NetPath(name), data);
}

Bytes GateHome::Message(const std::string& name) const { return ReadFile(NetPath(name)); }

Bytes GateHome::Log() const { return ReadFile(Home("gate.log")); }

int GateHome::Run() {
  // Only the Platform is new for each run: Faults, Clock and Console are members, so console text
  // and clock time carry over from one Run to the next.
  Platform platform{Faults, Clock, Console, GatePath(Home("gate"))};
  platform.BatchLimit = BatchLimit;
  return RunGate(platform);
}

}  // namespace gate::test
