#pragma once
// Helpers shared by the tests: scratch folders, files, messages, a fixed
// clock, a console that records, and a gate home set up for one run.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/RunGate.h"
#include "message/Kludges.h"
#include "platform/Host.h"
#include "platform/Native.h"
#include "support/FaultFileSystem.h"

namespace gate::test {

using Bytes = std::string;  // file contents, any bytes

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// The system's codes for the failures the tests provoke for real.
extern const int kExistsCode;   // a rename onto an existing name
extern const int kOtherDriveCode;  // a rename across file systems
extern const int kNoSpaceCode;     // a full disk

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }  // native, no trailing separator
  std::string operator/(const std::string& name) const { return path_ + kSep + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const Bytes& data);
Bytes ReadFile(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
// Puts `from` in place of `to` in one step, as an editor saving does;
// false when the system refuses (Windows, for a file open elsewhere).
bool MoveOver(const std::string& from, const std::string& to);
void MakeDir(const std::string& path);
void RemoveTree(const std::string& path);
// Gives or takes away the right to write: the mode bits on POSIX, the
// read-only attribute on Windows.
void SetReadOnly(const std::string& path, bool read_only);
// Names in a folder, sorted.
std::vector<std::string> ListDir(const std::string& path);
// The gate's path form of a native path: "/" becomes "\".
std::string GatePath(const std::string& native);

// The clock of a program this process starts, frozen at the time "YYYY-MM-DD
// hh:mm:ss" by libfaketime preloaded directly: the faketime wrapper shares
// semaphores between all its runs on the machine, which fails runs at
// random, and puts its own exit code in the program's place. The steady
// clock is left alone. Empty where libfaketime is not installed.
std::string FrozenClockLibrary();
// For a forked child about to exec the program.
void FreezeClockForExec(const std::string& when);
// The same as a prefix for a shell command line.
std::string FrozenClockPrefix(const std::string& when);

// Where rights decide, a test must not run as root, who passes what every
// other user fails. When this process is root: the prefix of a shell
// command that runs it as the unprivileged user nobody (uid 65534, no
// groups), and that user's ids; otherwise "" and this process's own ids.
struct Unprivileged {
  std::string Prefix;
  unsigned Uid = 0, Gid = 0;
};
Unprivileged UnprivilegedUser();

// A stored message: header fields and body bytes (without the final NUL,
// which Build adds unless `terminate` is false).
struct MessageSpec {
  std::string From;
  std::string To;
  std::string Subject = "Test";
  uint16_t Attribute = 0;
  Bytes Body;
  bool Terminate = true;
};
Bytes BuildMessage(const MessageSpec& fields);
// The plainest message to gate outwards for a GateHome's example set-up
// (WriteConfig, and the user "99:100/5 Anna"): Anna to John, subject "s".
const Bytes& AnnaToJohn();
Bytes Header(const Bytes& message);  // its first 190 bytes
uint16_t WordAt(const Bytes& data, size_t offset);

// The scan of a whole body held in memory.
KludgeScan ScanKludges(std::string_view body);

// A body through the addressing filter, `piece` bytes at a time: what it
// keeps, then the untouched rest from where it says the rest begins.
Bytes FilteredInPieces(const Bytes& body, size_t piece);

// A home folder for the built program at `program`: a copy of it named
// "gate", gate.cfg with the example addresses and NETMAIL the folder "net"
// (made here, named in full), and gate.usr holding `users`.
void WriteProgramHome(const TempDir& home, const std::string& program, const std::string& users);

class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalDateTime now) : now_(now) {}
  LocalDateTime Now() override {
    ++Readings;
    return now_;
  }
  void Set(LocalDateTime now) { now_ = now; }
  // A steady clock that moves only when the code sleeps.
  int64_t SteadyMs() override { return Steady; }
  void SleepMs(int ms) override { Steady += ms; ++Sleeps; }
  int Readings = 0;
  int64_t Steady = 0;
  int Sleeps = 0;

 private:
  LocalDateTime now_;
};

class RecordingConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override { Out += std::string(text) + "\r\n"; }
  void ErrorLine(std::string_view text) override { Err += std::string(text) + "\n"; }
  bool Utf8() const override { return Utf8Locale; }
  bool Utf8Locale = false;
  std::string Out;
  std::string Err;
};

LocalDateTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                 uint16_t second);

// A home folder with gate.cfg, gate.usr and a netmail folder "net", run
// through a fault-injecting file system over the real one.
struct GateHome {
  GateHome();
  TempDir Dir;
  std::string Net;  // native path of the netmail folder
  NativeFileSystem Native;
  FaultFileSystem Faults{Native};
  FixedClock Clock{At(2024, 3, 5, 9, 7, 3)};
  RecordingConsole Console;

  // gate.cfg with the example addresses, NETMAIL pointing at `Net`.
  void WriteConfig(const std::string& address = "99:100/1",
                   const std::string& fidogate = "2:5020/1000",
                   const std::string& myfido = "2:5020/1000.7");
  void WriteUsers(const std::string& text);
  void WriteMessage(const std::string& name, const Bytes& data);
  std::string NetPath(const std::string& name) const { return Net + kSep + name; }
  Bytes Message(const std::string& name) const;
  Bytes Log() const;
  std::string Home(const std::string& name) const { return Dir / name; }
  // How many messages share a commit in Run: 64, as the gate runs, or 1,
  // the protocol of a single message.
  size_t BatchLimit = 64;
  // Runs the gate once as if its program file lay in the home folder.
  int Run();

  // The plainest home: gate.cfg with the example addresses, the user
  // "99:100/5 Anna", and `messages` copies of AnnaToJohn as 1.MSG, 2.MSG ...
  void PrepareAnna(int messages);
  // Whether the message `name` is a rebuilt form: it carries the gate's
  // Via line, which AnnaToJohn does not.
  bool Gated(const std::string& name) const;
};

}  // namespace gate::test
