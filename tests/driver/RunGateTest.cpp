#include "driver/RunGate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/MemoryFileSystem.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

const Bytes kToGate = test::BuildMessage({"Anna Berg", "John Doe", "s", 0,
                                          "\x01INTL 99:100/1 99:100/5\rHi\r"});
const char* const kConfig = "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000\n";

// Open descriptors of this process, where the system tells (-1 elsewhere).
int OpenDescriptors() {
#ifdef __linux__
  return static_cast<int>(test::ListDir("/proc/self/fd").size());
#else
  return -1;
#endif
}

// Runs the gate with the current folder set to `dir`, as a sysop would
// start it there.
int RunIn(const std::string& dir, Platform& platform) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const int code = RunGate(platform);
  std::filesystem::current_path(before);
  return code;
}

TEST(RunGate, ProgramPathWithoutBackslashUsesTheCurrentFolder) {
  test::TempDir dir;
  const std::string message = dir / "net" + test::kSep + "1.MSG";
  test::MakeDir(dir / "net");
  test::WriteFile(dir / "gate.cfg", std::string(kConfig) + "NETMAIL net\n");
  test::WriteFile(dir / "gate.usr", "99:100/5 Anna Berg\n");
  test::WriteFile(message, kToGate);
  NativeFileSystem files;
  test::FixedClock clock(test::At(2024, 3, 5, 9, 7, 3));
  test::RecordingConsole console;
  Platform platform{files, clock, console, "gate"};
  EXPECT_EQ(RunIn(dir.Path(), platform), 0);
  EXPECT_NE(test::ReadFile(dir / "gate.log"), "");
  EXPECT_NE(test::ReadFile(message), kToGate);
  EXPECT_FALSE(test::Exists(dir / "gate.tmp"));
}

TEST(RunGate, PathsLongerThan255CharactersAreNeverCut) {
#ifdef _WIN32
  GTEST_SKIP() << "the A-family calls take paths of at most MAX_PATH characters";
#endif
  test::TempDir dir;
  const std::string sep(1, test::kSep);
  std::string home = dir.Path();
  while (home.size() < 300) {
    home += sep + std::string(40, 'h');
    test::MakeDir(home);
  }
  const std::string name = std::string(20, 'm') + ".MSG";
  const std::string message = home + sep + "net" + sep + name;
  test::MakeDir(home + sep + "net");
  test::WriteFile(home + sep + "gate.cfg", std::string(kConfig) + "NETMAIL net\n");
  test::WriteFile(home + sep + "gate.usr", "99:100/5 Anna Berg\n");
  test::WriteFile(message, kToGate);
  NativeFileSystem files;
  test::FixedClock clock(test::At(2024, 3, 5, 9, 7, 3));
  test::RecordingConsole console;
  Platform platform{files, clock, console, test::GatePath(home + sep + "gate")};
  EXPECT_EQ(RunIn(home, platform), 0);
  EXPECT_NE(test::ReadFile(home + sep + "gate.log"), "");
  EXPECT_NE(test::ReadFile(message), kToGate);
  EXPECT_EQ(console.Err, "");
}

TEST(RunGate, NoHandleOutlivesItsMessage) {
  test::GateHome home;
  home.WriteConfig();
  home.WriteUsers("99:100/5 Anna Berg\n");
  // The folders are held from the first run to the file system's end.
  EXPECT_EQ(home.Run(), 0);
  for (int i = 0; i < 300; ++i) home.WriteMessage("a" + std::to_string(i) + ".MSG", "junk");
  for (int i = 0; i < 20; ++i) home.WriteMessage("b" + std::to_string(i) + ".MSG", kToGate);
  const int before = OpenDescriptors();
  // One message at a time, and in batches: a batch holds its messages and
  // scratch files open until its commit.
  for (size_t batch : {64, 1}) {
    home.BatchLimit = batch;
    home.Faults.FailNext(test::FileOp::Close, EIO, "gate.log");
    EXPECT_EQ(home.Run(), 1) << batch;
    EXPECT_EQ(OpenDescriptors(), before) << batch;
    EXPECT_EQ(home.Faults.OpenHandles(), 0) << batch;
    int gated = 0;
    for (int i = 0; i < 20; ++i) gated += home.Message("b" + std::to_string(i) + ".MSG") != kToGate;
    // In one batch, the failed append holds back all twenty; one at a
    // time, all but the one whose entry failed.
    EXPECT_EQ(gated, batch == 1 ? 19 : 0) << batch;
  }
}

// A set-up that lets nothing be gated outweighs a message that failed.
TEST(RunGate, ASetUpFailureOutweighsAMessageFailure) {
  test::GateHome home;
  home.WriteConfig();
  home.WriteUsers("99:100/5 Anna Berg\n");
  home.WriteMessage("1.MSG", kToGate);
  home.WriteMessage("2.MSG", kToGate);
  home.Faults.FailNext(test::FileOp::Open, EMFILE, "1.MSG");
  EXPECT_EQ(home.Run(), 1);
  home.WriteMessage("1.MSG", kToGate);
  home.Faults.FailNext(test::FileOp::Open, EMFILE, "1.MSG");
  home.Faults.ListingFailsWith = EIO;
  EXPECT_EQ(home.Run(), 78);
  EXPECT_NE(home.Console.Err.find("listing the netmail folder failed"), std::string::npos);
}

// A run lock that cannot be had for another reason than another run holding
// it: nothing is touched, the reason is said, and the run ends 78 with only
// the empty line on standard output, as a run that gave up waiting.
TEST(RunGate, ALockThatCannotBeHadTouchesNothing) {
  struct Case {
    const char* what;
    void (*plant)(test::GateHome& home);
  } cases[] = {
      {"a folder", [](test::GateHome& h) { test::MakeDir(h.Home("gate.lck")); }},
#ifndef _WIN32
      {"a link", [](test::GateHome& h) {
         ASSERT_EQ(symlink(h.Home("elsewhere").c_str(), h.Home("gate.lck").c_str()), 0);
       }},
#endif
  };
  for (const Case& c : cases) {
    test::GateHome home;
    home.WriteConfig();
    home.WriteUsers("99:100/5 Anna Berg\n");
    home.WriteMessage("1.MSG", kToGate);
    c.plant(home);
    EXPECT_EQ(home.Run(), 78) << c.what;
    EXPECT_EQ(home.Console.Out, "\r\n") << c.what;
    EXPECT_EQ(home.Console.Err.rfind(home.Home("gate.lck") + ": cannot take the run lock: ", 0), 0u)
        << home.Console.Err;
    EXPECT_NE(home.Console.Err.find("; no message touched\n"), std::string::npos) << home.Console.Err;
    EXPECT_EQ(home.Message("1.MSG"), kToGate) << c.what;
    EXPECT_FALSE(test::Exists(home.Home("gate.log"))) << c.what;
    EXPECT_FALSE(test::Exists(home.Home("elsewhere"))) << c.what;
  }
}

TEST(RunGate, IncompleteConfigTouchesNothing) {
  test::GateHome home;
  test::WriteFile(home.Home("gate.cfg"), "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\n"
                                         "MYFIDOADDRESS 2:5020/1000\n");
  home.WriteUsers("99:100/5 Anna Berg\n");
  home.WriteMessage("1.MSG", kToGate);
  EXPECT_EQ(home.Run(), 5);
  EXPECT_EQ(home.Console.Out, "\r\n\"NetMail\" not found!\r\nError in gate.cfg\r\n");
  for (const std::string& entry : home.Faults.Log()) {
    EXPECT_EQ(entry.find("gate.usr"), std::string::npos);
    EXPECT_EQ(entry.find("1.MSG"), std::string::npos);
  }
}

TEST(RunGate, AStartUpFailureDoesNotCostTheFirstMessage) {
  // A code left by closing gate.cfg or gate.usr is not carried into the
  // next phase: the users are read, and the first message is judged.
  for (const char* file : {"gate.cfg", "gate.usr"}) {
    test::GateHome home;
    home.WriteConfig();
    home.WriteUsers("99:100/5 Anna Berg\n");
    home.WriteMessage("1.MSG", kToGate);
    home.Faults.FailNext(test::FileOp::Close, EIO, file);
    EXPECT_EQ(home.Run(), 0);
    EXPECT_NE(home.Message("1.MSG"), kToGate) << file;
  }
}

TEST(RunGate, AWaitForAnotherRunIsBoundedOnASteadyClock) {
  struct Case {
    const char* what;
    int refusals;  // tries, 100 ms apart, that find the lock held; -1: for ever
    int code;
    bool waits_said;
  } cases[] = {
      {"free at once", 0, 0, false},
      {"free after 5 s", 50, 0, false},
      {"free after 20 s", 200, 0, true},
      {"held for ever", -1, 75, true},
  };
  int readings = 0;
  for (const Case& c : cases) {
    test::MemoryFileSystem disk;
    disk.AddDir("C:\\GATE");
    disk.AddDir("C:\\NET");
    disk.AddFile("C:\\GATE\\gate.cfg", std::string(kConfig) + "NETMAIL C:\\NET\n");
    disk.AddFile("C:\\GATE\\gate.usr", "99:100/5 Anna Berg\n");
    disk.AddFile("C:\\NET\\1.MSG", kToGate);
    disk.LockRefusals = c.refusals;
    test::FixedClock clock(test::At(2024, 3, 5, 9, 7, 3));
    test::RecordingConsole console;
    Platform platform{disk, clock, console, "C:\\GATE\\gate.exe"};
    EXPECT_EQ(RunGate(platform), c.code) << c.what;
    const std::string waiting =
        "C:\\GATE\\: another run of the gate holds this folder; waiting for it\n";
    if (c.code == 75) {
      // Five minutes on the steady clock, whatever the wall clock said; no
      // message touched, and stdout as an exit-5 run has it before its end.
      EXPECT_EQ(clock.Steady, 5 * 60 * 1000) << c.what;
      EXPECT_EQ(console.Err, waiting + "C:\\GATE\\: another run of the gate has held this folder "
                                       "for 5 minutes; no message touched, try again later\n");
      EXPECT_EQ(console.Out, "\r\n") << c.what;
      EXPECT_EQ(disk.Contents("C:\\NET\\1.MSG"), kToGate) << c.what;
      EXPECT_FALSE(disk.Has("C:\\GATE\\gate.log")) << c.what;
    } else {
      EXPECT_EQ(console.Err, c.waits_said ? waiting : "") << c.what;
      EXPECT_NE(disk.Contents("C:\\NET\\1.MSG"), kToGate) << c.what;
    }
    // The wall clock is never read for the wait: as often as with no wait
    // for a gated message, never for a run that gave up.
    if (c.refusals == 0) readings = clock.Readings;
    EXPECT_EQ(clock.Readings, c.code == 75 ? 0 : readings) << c.what;
  }
}

TEST(RunGate, AProgramThatCannotTellItsOwnPathReadsNoGateCfgAtAll) {
  // A decoy gate.cfg in the current folder must not be taken instead.
  test::MemoryFileSystem disk;
  disk.AddDir("NET");
  disk.AddFile("gate.cfg", std::string(kConfig) + "NETMAIL NET\n");
  disk.AddFile("gate.usr", "99:100/5 Anna Berg\n");
  disk.AddFile("NET\\1.MSG", kToGate);
  test::FaultFileSystem faults(disk);
  test::FixedClock clock(test::At(2024, 3, 5, 9, 7, 3));
  test::RecordingConsole console;
  Platform platform{faults, clock, console, ""};
  EXPECT_EQ(RunGate(platform), 5);
  EXPECT_EQ(faults.Operations(), 0);
  EXPECT_EQ(console.Out, "\r\n");
  EXPECT_EQ(console.Err, "the gate cannot tell where its own program file is, and reads gate.cfg "
                         "only beside it: start it by a path the system can resolve\n");
  EXPECT_EQ(disk.Contents("NET\\1.MSG"), kToGate);
}

}  // namespace
}  // namespace gate
