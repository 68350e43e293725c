// A power cut at any point of a run: what the disk may hold afterwards,
// with unflushed data dropped and any part of the unflushed name changes
// kept, must hold every message whole in one allowed place.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/MemoryFileSystem.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

const char* const kHome = "C:\\GATE\\";
const char* const kNet = "C:\\NET\\";

struct PowerCut {
  test::MemoryFileSystem disk;
  test::FaultFileSystem faults{disk};
  test::FixedClock clock{test::At(2024, 3, 5, 9, 7, 3)};
  test::RecordingConsole console;

  PowerCut(const Bytes& first, const Bytes& second) {
    faults.SortedSearch = false;
    disk.AddDir("C:\\GATE");
    disk.AddDir("C:\\NET");
    disk.AddFile(std::string(kHome) + "gate.cfg",
                 "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\n"
                 "NETMAIL C:\\NET\n");
    disk.AddFile(std::string(kHome) + "gate.usr", "99:100/5 Anna\n");
    disk.AddFile(std::string(kNet) + "1.MSG", first);
    disk.AddFile(std::string(kNet) + "2.MSG", second);
  }
  int Run() {
    Platform platform{faults, clock, console, std::string(kHome) + "gate.exe"};
    return RunGate(platform);
  }
};

TEST(PowerCut, EveryMessageSurvivesACutAnywhere) {
  const Bytes first = test::BuildMessage(
      {"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\r\x01MSGID: m\r" + Bytes(9000, 'x') + "\r"});
  const Bytes second = test::BuildMessage({"Anna", "Bob", "t", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"});
  PowerCut clean(first, second);
  ASSERT_EQ(clean.Run(), 0);
  const Bytes first_done = clean.disk.Contents(std::string(kNet) + "1.MSG");
  const Bytes second_done = clean.disk.Contents(std::string(kNet) + "2.MSG");
  ASSERT_NE(first_done, first);
  ASSERT_NE(second_done, second);

  struct Message {
    const char* name;
    const Bytes &original, &done;
  } messages[] = {{"1.MSG", first, first_done}, {"2.MSG", second, second_done}};
  int k = 1;
  for (;; ++k) {
    // The cut: from operation k on nothing reaches the disk.
    PowerCut run(first, second);
    run.faults.FailAt(k, EIO, true);
    run.Run();
    const std::vector<test::MemoryFileSystem::Image> images = run.disk.CrashImages();
    for (size_t i = 0; i < images.size(); ++i) {
      const test::MemoryFileSystem::Image& image = images[i];
      const std::string what = "cut at " + std::to_string(k) + ", image " + std::to_string(i);
      auto at = [&](const std::string& path) -> const Bytes* {
        auto it = image.find(path);
        return it == image.end() ? nullptr : &it->second;
      };
      const Bytes* work = at(std::string(kHome) + "gate.tmp");
      int in_work = 0;
      for (const Message& m : messages) {
        const Bytes* here = at(std::string(kNet) + m.name);
        if (here != nullptr) {
          EXPECT_TRUE(*here == m.original || *here == m.done) << what << ": " << m.name << " damaged";
        } else {
          EXPECT_TRUE(work != nullptr && *work == m.original) << what << ": " << m.name << " lost";
          ++in_work;
        }
      }
      EXPECT_LE(in_work, 1) << what;
    }
    if (run.faults.Fired() == 0) break;
  }
  EXPECT_EQ(k, clean.faults.Operations() + 1);
}

TEST(RebuiltMessages, AListingThatMeetsThemAgainGatesEachOnce) {
  // With the gate's own address equal to the FidoNet-side gate and its
  // FidoNet address equal to the user's, a rebuilt message passes again;
  // a folder listing that reports it anew must not get it gated twice.
  // With distinct addresses nothing is remembered at all.
  for (bool coincide : {true, false}) {
    test::MemoryFileSystem disk;
    disk.LiveSearch = true;
    disk.AddDir("C:\\GATE");
    disk.AddDir("C:\\NET");
    disk.AddFile(std::string(kHome) + "gate.cfg",
                 coincide ? "ADDRESS 1:1/1\nFIDOGATE 1:1/1\nMYFIDOADDRESS 2:2/2\nNETMAIL C:\\NET\n"
                          : "ADDRESS 1:1/1\nFIDOGATE 3:3/3\nMYFIDOADDRESS 4:4/4\nNETMAIL C:\\NET\n");
    disk.AddFile(std::string(kHome) + "gate.usr", "2:2/2 K\n");
    for (int i = 0; i < 20; ++i)
      disk.AddFile(std::string(kNet) + std::to_string(i) + ".MSG",
                   test::BuildMessage({"K", "X", "s", 0, "\x01INTL 1:1/1 2:2/2\rHi\r"}));
    test::FixedClock clock{test::At(2024, 3, 5, 9, 7, 3)};
    test::RecordingConsole console;
    Platform platform{disk, clock, console, std::string(kHome) + "gate.exe"};
    ASSERT_EQ(RunGate(platform), 0);
    const std::string log = disk.Contents(std::string(kHome) + "gate.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 20 * 3) << (coincide ? "coinciding" : "distinct");
    const Bytes once = disk.Contents(std::string(kNet) + "0.MSG").substr(190);
    EXPECT_EQ(std::count(once.begin(), once.end(), '\x01'), 2) << once;  // one INTL, one Via
  }
}

}  // namespace
}  // namespace gate
