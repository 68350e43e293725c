// A power cut at any point of a run: what the disk may hold afterwards,
// with unflushed data dropped and any part of the unflushed name changes
// kept, must hold every message whole in one allowed place.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "support/MemoryFileSystem.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

const char* const kHome = "C:\\GATE\\";
const char* const kNet = "C:\\NET\\";

const char* const kConfig =
    "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL C:\\NET\n";

// A disk with the home and netmail folders and the given files, as found
// after a power cut or before a run.
struct Disk {
  test::MemoryFileSystem disk;
  test::FaultFileSystem faults{disk};
  test::FixedClock clock{test::At(2024, 3, 5, 9, 7, 3)};
  test::RecordingConsole console;

  // With `ids`, each file keeps the identity it had before the cut.
  explicit Disk(const test::MemoryFileSystem::Image& files, const test::MemoryFileSystem::ImageIds& ids = {},
                bool one_commit = false) {
    faults.SortedSearch = false;
    disk.OneCommit = one_commit;
    disk.AddDir("C:\\GATE");
    disk.AddDir("C:\\NET");
    for (const auto& [path, data] : files) {
      const auto id = ids.find(path);
      disk.AddFile(path, data, false, id == ids.end() ? 0 : id->second);
    }
  }
  size_t batch = 64;
  int Run() {
    Platform platform{faults, clock, console, std::string(kHome) + "gate.exe"};
    platform.BatchLimit = batch;
    return RunGate(platform);
  }
};

struct Message {
  std::string name, to;
  Bytes original, done;
  bool gateable;
};

// The run after a cut finds nothing in its way and gates whatever is left.
template <typename Messages>
void ExpectTheNextRunCarriesOn(const test::MemoryFileSystem::Image& image,
                               const test::MemoryFileSystem::ImageIds& ids, const Messages& messages,
                               size_t batch, const std::string& what, bool one_commit) {
  Disk next(image, ids, one_commit);
  next.batch = batch;
  EXPECT_EQ(next.Run(), 0) << what;
  EXPECT_EQ(next.console.Err, "") << what;
  for (const Message& m : messages)
    EXPECT_EQ(next.disk.Contents(std::string(kNet) + m.name), m.done) << what << ": " << m.name;
}

TEST(PowerCut, EveryMessageSurvivesACutAnywhereAndTheNextRunCarriesOn) {
  // Two messages to gate, one to leave alone; no journal yet.
  Message messages[] = {
      {"1.MSG", "John", test::BuildMessage({"Anna", "John", "s", 0,
                                            "\x01INTL 99:100/1 99:100/5\r\x01MSGID: m\r" +
                                                Bytes(9000, 'x') + "\r"}), "", true},
      {"2.MSG", "Bob", test::BuildMessage({"Nobody", "Bob", "t", 0, "Hi\r"}), "", false},
      {"3.MSG", "Carl", test::BuildMessage({"Anna", "Carl", "u", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"}),
       "", true},
  };
  test::MemoryFileSystem::Image before;
  before[std::string(kHome) + "gate.cfg"] = kConfig;
  before[std::string(kHome) + "gate.usr"] = "99:100/5 Anna\n";
  for (const Message& m : messages) before[std::string(kNet) + m.name] = m.original;

  // Each file and folder flushed, and the file system flushed at once.
  for (bool one_commit : {false, true}) {
  Disk clean(before, {}, one_commit);
  ASSERT_EQ(clean.Run(), 0);
  for (Message& m : messages) {
    m.done = clean.disk.Contents(std::string(kNet) + m.name);
    ASSERT_EQ(m.done != m.original, m.gateable) << m.name;
  }
  EXPECT_EQ(clean.disk.OpenHandles(), 0);

  int k = 1, images_seen = 0;
  for (;; ++k) {
    // The cut: from operation k on nothing reaches the disk.
    Disk run(before, {}, one_commit);
    run.faults.FailAt(k, EIO, true);
    run.Run();
    EXPECT_EQ(run.disk.OpenHandles(), 0) << "cut at " << k;
    std::vector<test::MemoryFileSystem::ImageIds> ids;
    const std::vector<test::MemoryFileSystem::Image> images = run.disk.CrashImages(4096, &ids);
    for (size_t i = 0; i < images.size(); ++i, ++images_seen) {
      const test::MemoryFileSystem::Image& image = images[i];
      const std::string what = std::string(one_commit ? "one commit, " : "") + "cut at " + std::to_string(k) +
                               ", image " + std::to_string(i);
      auto at = [&](const std::string& path) -> const Bytes* {
        auto it = image.find(path);
        return it == image.end() ? nullptr : &it->second;
      };
      const Bytes* log = at(std::string(kHome) + "gate.log");
      for (const Message& m : messages) {
        const Bytes* here = at(std::string(kNet) + m.name);
        ASSERT_NE(here, nullptr) << what << ": " << m.name << " lost";
        EXPECT_TRUE(*here == m.original || *here == m.done) << what << ": " << m.name << " damaged";
        if (m.gateable && *here == m.done) {
          EXPECT_TRUE(log != nullptr && log->find("To: " + m.to + " \r\n") != Bytes::npos)
              << what << ": " << m.name << " gated without its journal entry";
        }
      }
      ExpectTheNextRunCarriesOn(image, ids[i], messages, 64, what, one_commit);
    }
    if (run.faults.Fired() == 0) break;
  }
  EXPECT_EQ(k, clean.faults.Operations() + 1);
  EXPECT_GT(images_seen, 100);
  }
}

// A run of three batches (`count` messages, one in 25 left alone, the
// rest to gate), cut at every operation: every message whole under its
// name, every gated message's entry on the disk, at most one batch of
// entries without its gated message, and the next run carries on. A long
// journal of name changes is checked on `images` of the states it may
// leave, the next run on the first `next_runs` of them.
void CutEveryOperationOfThreeBatches(int count, size_t batch, size_t images, size_t next_runs,
                                     bool one_commit) {
  std::vector<Message> messages;
  for (int i = 1; i <= count; ++i) {
    const bool gateable = i % 25 != 3;
    const std::string to = "User" + std::to_string(i);
    messages.push_back({std::to_string(i) + ".MSG", to,
                        gateable ? test::BuildMessage({"Anna", to, "s", 0,
                                                       "\x01INTL 99:100/1 99:100/5\r" +
                                                           Bytes(100 * (i % 7 + 1), 'x') + "\r"})
                                 : test::BuildMessage({"Nobody", to, "t", 0, "Hi\r"}),
                        "", gateable});
  }
  test::MemoryFileSystem::Image before;
  before[std::string(kHome) + "gate.cfg"] = kConfig;
  before[std::string(kHome) + "gate.usr"] = "99:100/5 Anna\n";
  for (const Message& m : messages) before[std::string(kNet) + m.name] = m.original;

  Disk clean(before, {}, one_commit);
  clean.batch = batch;
  ASSERT_EQ(clean.Run(), 0);
  for (Message& m : messages) {
    m.done = clean.disk.Contents(std::string(kNet) + m.name);
    ASSERT_EQ(m.done != m.original, m.gateable) << m.name;
  }
  // Three commits: the journal is flushed three times, or the file system
  // twice each.
  const std::vector<std::string>& ops = clean.faults.Log();
  ASSERT_EQ(std::count_if(ops.begin(), ops.end(),
                          [&](const std::string& op) {
                            return one_commit ? op.rfind("sync-fs ", 0) == 0
                                              : op.rfind("flush ", 0) == 0 && op.find("gate.log") != std::string::npos;
                          }),
            one_commit ? 6 : 3);

  int k = 1, images_seen = 0;
  for (;; ++k) {
    Disk run(before, {}, one_commit);
    run.batch = batch;
    run.faults.FailAt(k, EIO, true);
    run.Run();
    EXPECT_EQ(run.disk.OpenHandles(), 0) << "cut at " << k;
    std::vector<test::MemoryFileSystem::ImageIds> ids;
    const std::vector<test::MemoryFileSystem::Image> states = run.disk.CrashImages(images, &ids);
    for (size_t i = 0; i < states.size(); ++i, ++images_seen) {
      const test::MemoryFileSystem::Image& image = states[i];
      const std::string what = "cut at " + std::to_string(k) + ", image " + std::to_string(i);
      auto at = [&](const std::string& path) -> const Bytes* {
        auto it = image.find(path);
        return it == image.end() ? nullptr : &it->second;
      };
      // The addressees the journal on the disk names.
      std::set<std::string> journalled;
      if (const Bytes* log = at(std::string(kHome) + "gate.log")) {
        const std::string to = "To: ";
        for (size_t from = log->find(to); from != Bytes::npos; from = log->find(to, from)) {
          from += to.size();
          journalled.insert(log->substr(from, log->find(" \r\n", from) - from));
        }
      }
      size_t waiting = 0;  // entries whose message is not gated
      for (const Message& m : messages) {
        const Bytes* here = at(std::string(kNet) + m.name);
        ASSERT_NE(here, nullptr) << what << ": " << m.name << " lost";
        ASSERT_TRUE(*here == m.original || *here == m.done) << what << ": " << m.name << " damaged";
        const bool entry = journalled.count(m.to) != 0;
        if (m.gateable && *here == m.done) {
          ASSERT_TRUE(entry) << what << ": " << m.name << " without its entry";
        }
        if (entry && *here == m.original) ++waiting;
      }
      ASSERT_LE(waiting, batch) << what;
      if (i < next_runs) ExpectTheNextRunCarriesOn(image, ids[i], messages, batch, what, one_commit);
    }
    if (run.faults.Fired() == 0) break;
  }
  EXPECT_EQ(k, clean.faults.Operations() + 1);
  EXPECT_GT(images_seen, 200);
}

TEST(PowerCut, ABatchedRunKeepsItsPromisesAtEveryCut) {
  // Small batches: every state of the unflushed name changes, each with
  // the next run.
  for (bool one_commit : {false, true}) CutEveryOperationOfThreeBatches(6, 2, 4096, 4096, one_commit);
}

TEST(PowerCut, ARunOfThreeFullBatchesKeepsItsPromisesAtEveryCut) {
  // Batches of 64: too many states to list, so a fixed choice of them.
  for (bool one_commit : {false, true}) CutEveryOperationOfThreeBatches(150, 64, 12, 2, one_commit);
}

// A disk with little room: where a scratch file or the journal finds it
// full, the batch is cut there and what was built goes first, so that a run
// gates at least as many messages as one message a batch would; none is
// lost or torn, and runs in a row gate them all.
TEST(FullDisk, ABatchIsCutWhereTheRoomEndsAndEveryMessageGetsThrough) {
  constexpr int kCount = 40;
  test::MemoryFileSystem::Image before;
  before[std::string(kHome) + "gate.cfg"] = kConfig;
  before[std::string(kHome) + "gate.usr"] = "99:100/5 Anna\n";
  for (int i = 1; i <= kCount; ++i)
    before[std::string(kNet) + std::to_string(i) + ".MSG"] = test::BuildMessage(
        {"Anna", "John", "s" + std::to_string(i), 0, "\x01INTL 99:100/1 99:100/5\r" + Bytes(3000, 'x') + "\r"});
  Disk clean(before);
  ASSERT_EQ(clean.Run(), 0);
  const int64_t rebuilt = static_cast<int64_t>(clean.disk.Contents(std::string(kNet) + "1.MSG").size());
  const int64_t entries = static_cast<int64_t>(clean.disk.Contents(std::string(kHome) + "gate.log").size());
  const struct {
    const char* what;
    int64_t room;  // beyond what the disk holds before the run
  } cases[] = {
      {"room for three rebuilt forms", 3 * rebuilt + entries + 1024},
      {"room for every rebuilt form, not their entries", kCount * rebuilt + 1024},
  };
  for (const auto& c : cases) {
    int gated_at_first[2] = {0, 0};
    for (size_t batch : {1, 64}) {
      const std::string what = std::string(c.what) + ", batch " + std::to_string(batch);
      Disk disk(before);
      disk.batch = batch;
      disk.disk.SpaceLimit = disk.disk.SpaceUsed() + c.room;
      for (int run = 1; run <= kCount; ++run) {
        disk.console.Err.clear();
        disk.Run();
        int gated = 0;
        for (int i = 1; i <= kCount; ++i) {
          const std::string name = std::string(kNet) + std::to_string(i) + ".MSG";
          const Bytes now = disk.disk.Contents(name);
          ASSERT_TRUE(now == before.at(name) || now == clean.disk.Contents(name)) << what << ": " << name;
          gated += now != before.at(name);
        }
        if (run == 1) gated_at_first[batch == 1 ? 0 : 1] = gated;
        if (gated == kCount) break;
      }
      EXPECT_EQ(disk.disk.Contents(std::string(kHome) + "gate.log").size(), static_cast<size_t>(entries))
          << what << ": every message gated, with one entry each\n" << disk.console.Err;
    }
    EXPECT_GE(gated_at_first[1], gated_at_first[0]) << c.what;
    EXPECT_EQ(gated_at_first[1], kCount) << c.what;
  }
}

TEST(Journal, AJournalMadeMeanwhileKeepsWhatItHolds) {
  // Between the open that finds no journal and the one that makes it,
  // another program makes it: the entry goes after what that program
  // wrote, on every system, not only where the system itself appends.
  test::MemoryFileSystem::Image files;
  files[std::string(kHome) + "gate.cfg"] = kConfig;
  files[std::string(kHome) + "gate.usr"] = "99:100/5 Anna\n";
  files[std::string(kNet) + "1.MSG"] =
      test::BuildMessage({"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"});
  Disk disk(files);
  int opens = 0;
  disk.faults.Before = [&](test::FileOp op, const std::string& path) {
    if (op == test::FileOp::Open && path.find("gate.log") != std::string::npos && ++opens == 2)
      disk.disk.AddFile(std::string(kHome) + "gate.log", "written meanwhile\r\n");
  };
  EXPECT_EQ(disk.Run(), 0);
  EXPECT_EQ(disk.disk.Contents(std::string(kHome) + "gate.log"),
            "written meanwhile\r\n05/03/2024 09:07 Anna To Gate\r\n             To: John \r\n"
            "           Subj: s\r\n");
}

TEST(RebuiltMessages, AListingThatMeetsThemAgainGatesEachOnce) {
  // With the gate's own address equal to the FidoNet-side gate and its
  // FidoNet address equal to the user's, a rebuilt message passes again;
  // a folder listing that reports it anew must not get it gated twice.
  // With distinct addresses nothing is remembered at all. More messages
  // than a batch holds, in batches of one and of 64: within a batch the
  // batch itself knows its messages, across batches only the run does.
  constexpr int kCount = 100;
  for (const auto& [coincide, no_exchange, batch] :
       {std::tuple{true, false, 1}, std::tuple{true, true, 1}, std::tuple{false, false, 1},
        std::tuple{true, false, 64}, std::tuple{true, true, 64}}) {
    test::MemoryFileSystem disk;
    disk.LiveSearch = true;
    disk.NoExchange = no_exchange;
    disk.AddDir("C:\\GATE");
    disk.AddDir("C:\\NET");
    disk.AddFile(std::string(kHome) + "gate.cfg",
                 coincide ? "ADDRESS 1:1/1\nFIDOGATE 1:1/1\nMYFIDOADDRESS 2:2/2\nNETMAIL C:\\NET\n"
                          : "ADDRESS 1:1/1\nFIDOGATE 3:3/3\nMYFIDOADDRESS 4:4/4\nNETMAIL C:\\NET\n");
    disk.AddFile(std::string(kHome) + "gate.usr", "2:2/2 K\n");
    for (int i = 0; i < kCount; ++i)
      disk.AddFile(std::string(kNet) + std::to_string(i) + ".MSG",
                   test::BuildMessage({"K", "X", "s", 0, "\x01INTL 1:1/1 2:2/2\rHi\r"}));
    test::FixedClock clock{test::At(2024, 3, 5, 9, 7, 3)};
    test::RecordingConsole console;
    Platform platform{disk, clock, console, std::string(kHome) + "gate.exe"};
    platform.BatchLimit = static_cast<size_t>(batch);
    ASSERT_EQ(RunGate(platform), 0);
    const std::string log = disk.Contents(std::string(kHome) + "gate.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kCount * 3)
        << (coincide ? "coinciding" : "distinct") << ", batch " << batch;
    const Bytes once = disk.Contents(std::string(kNet) + "0.MSG").substr(190);
    EXPECT_EQ(std::count(once.begin(), once.end(), '\x01'), 2) << once;  // one INTL, one Via
  }
}

}  // namespace
}  // namespace gate
