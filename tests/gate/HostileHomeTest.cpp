// What stands in the home and netmail folders when it should not: links,
// FIFOs, folders and read-only files under the gate's own names, and files
// that another program replaces while the gate works.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "gate/Rewrite.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

const Bytes& Good() { return test::AnnaToJohn(); }

void Prepare(test::GateHome& home) { home.PrepareAnna(2); }
bool Gated(const test::GateHome& home, const std::string& name) { return home.Gated(name); }

// What may stand under the scratch name when a run begins.
struct Planted {
  const char* what;
  void (*plant)(const std::string& scratch, const std::string& outside);
};
const Planted kPlanted[] = {
    {"a read-only file", [](const std::string& s, const std::string&) {
       test::WriteFile(s, "old");
       chmod(s.c_str(), 0444);
     }},
    {"a dangling link", [](const std::string& s, const std::string& o) {
       ASSERT_EQ(symlink((o + "/missing").c_str(), s.c_str()), 0);
     }},
    {"a link to a file elsewhere", [](const std::string& s, const std::string& o) {
       ASSERT_EQ(symlink((o + "/target").c_str(), s.c_str()), 0);
     }},
};

// Runs the gate over two messages with `c` planted, the first message
// another owner's where asked (a root run hands a message's owner on to its
// new file: a link followed would give the target away).
void RunWithPlanted(const Planted& c, bool other_owner) {
  test::GateHome home;
  test::TempDir outside;
  Prepare(home);
  test::WriteFile(outside / "target", "not a message");
  chmod((outside / "target").c_str(), 0600);
  struct stat before;
  stat((outside / "target").c_str(), &before);
  if (other_owner) {
    ASSERT_EQ(chown(home.NetPath("1.MSG").c_str(), 4321, 4321), 0);
  }
  c.plant(home.NetPath("gatetmp.tmp"), outside.Path());

  EXPECT_EQ(home.Run(), 0) << c.what;
  EXPECT_TRUE(Gated(home, "1.MSG")) << c.what;
  EXPECT_TRUE(Gated(home, "2.MSG")) << c.what;
  EXPECT_EQ(home.Console.Err, "") << c.what;
  EXPECT_FALSE(test::Exists(home.NetPath("gatetmp.tmp"))) << c.what;
  struct stat after;
  ASSERT_EQ(stat((outside / "target").c_str(), &after), 0);
  EXPECT_EQ(test::ReadFile(outside / "target"), "not a message") << c.what;
  EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
  EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
  EXPECT_EQ(test::ListDir(outside.Path()), std::vector<std::string>{"target"}) << c.what;
  if (other_owner) {
    struct stat message;
    stat(home.NetPath("1.MSG").c_str(), &message);
    EXPECT_EQ(message.st_uid, 4321u) << c.what;
  }
}

TEST(HostileHome, AnythingNamedLikeTheScratchFileBlocksNothing) {
  for (const Planted& c : kPlanted) RunWithPlanted(c, false);
}

TEST(HostileHome, AnythingNamedLikeTheScratchFileGetsNoOwnerOfARootRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the message another owner";
  for (const Planted& c : kPlanted) RunWithPlanted(c, true);
}

// A scratch name that the run cannot clear is said once and passed over:
// the batches take the other names, and only when none is free does a
// message get its failure line.
TEST(HostileHome, AScratchNameInTheWayIsSkippedAndSaidOnce) {
  auto in_the_way = [](const test::GateHome& home, const std::string& name, int code) {
    return home.NetPath(name) + ": in the way of the gate's scratch files and cannot be removed: " +
           home.Faults.ErrorText(code) + "; the run makes its rebuilt messages under the other names\n";
  };
  for (size_t batch : {1, 64}) {
    const std::string what = "batch " + std::to_string(batch);
    {
      // A folder under the first name, and the second message's own name.
      test::GateHome home;
      home.BatchLimit = batch;
      Prepare(home);
      test::MakeDir(home.NetPath("gatetmp.tmp"));
      test::MakeDir(home.NetPath("gatetm01.tmp"));
      EXPECT_EQ(home.Run(), 0) << what;
      EXPECT_TRUE(Gated(home, "1.MSG")) << what;
      EXPECT_TRUE(Gated(home, "2.MSG")) << what;
      EXPECT_EQ(home.Console.Err, in_the_way(home, "gatetmp.tmp", EISDIR) +
                                      in_the_way(home, "gatetm01.tmp", EISDIR)) << what;
      EXPECT_EQ(test::ListDir(home.Net),
                (std::vector<std::string>{"1.MSG", "2.MSG", "gatetm01.tmp", "gatetmp.tmp"})) << what;
    }
    {
      // A leftover whose removal fails stays, and is passed over too.
      test::GateHome home;
      home.BatchLimit = batch;
      Prepare(home);
      test::WriteFile(home.NetPath("gatetm01.tmp"), "left from before");
      home.Faults.FailNext(test::FileOp::Delete, EIO, "gatetm01.tmp");
      EXPECT_EQ(home.Run(), 0) << what;
      EXPECT_TRUE(Gated(home, "1.MSG")) << what;
      EXPECT_TRUE(Gated(home, "2.MSG")) << what;
      EXPECT_EQ(home.Console.Err, in_the_way(home, "gatetm01.tmp", EIO)) << what;
      EXPECT_EQ(test::ReadFile(home.NetPath("gatetm01.tmp")), "left from before") << what;
    }
  }
  // No name free at all: each message to rebuild has its failure line.
  test::GateHome home;
  Prepare(home);
  std::string said;
  for (size_t slot = 0; slot < kBatchLimit; ++slot) {
    test::MakeDir(home.NetPath(ScratchName(slot)));
    said += in_the_way(home, ScratchName(slot), EISDIR);
  }
  EXPECT_EQ(home.Run(), 1);
  EXPECT_EQ(home.Message("1.MSG"), Good());
  EXPECT_EQ(home.Message("2.MSG"), Good());
  for (const char* name : {"1.MSG", "2.MSG"})
    said += home.NetPath(name) + ": " + home.Net + "/: cannot make the scratch file gatetmp.tmp here: " +
            home.Faults.ErrorText(EISDIR) + "; message left unchanged\n";
  EXPECT_EQ(home.Console.Err, said);
  EXPECT_EQ(home.Log(), "");
}

// A netmail folder the gate may not make files in: the line names the
// folder, not a scratch file that was never there.
TEST(HostileHome, ANetmailFolderTheGateCannotWriteIsNamed) {
  test::GateHome home;
  Prepare(home);
  // Every try to make the file there is refused, as in a folder of
  // another user's without the right to write.
  home.Faults.Before = [&](test::FileOp op, const std::string& path) {
    if (op == test::FileOp::Create && path.find("gatetmp.tmp") != std::string::npos)
      home.Faults.FailNext(test::FileOp::Create, EACCES, "gatetmp.tmp");
  };
  EXPECT_EQ(home.Run(), 1);
  EXPECT_EQ(home.Console.Err, home.NetPath("1.MSG") + ": " + home.Net + "/: cannot make the scratch file "
                                  "gatetmp.tmp here: " + home.Faults.ErrorText(EACCES) +
                                  "; message left unchanged\n");
  EXPECT_EQ(home.Message("1.MSG"), Good());
  EXPECT_TRUE(Gated(home, "2.MSG"));
}

TEST(HostileHome, OnlyRegularFilesAreOpenedAtAll) {
  test::GateHome home;
  Prepare(home);
  ASSERT_EQ(mkfifo(home.NetPath("0.MSG").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", home.NetPath("dev.MSG").c_str()), 0);
  // A link to a message outside both folders: a root run must not read it,
  // nor turn the link into a copy.
  test::TempDir outside;
  test::WriteFile(outside / "secret.MSG", Good());
  ASSERT_EQ(symlink((outside / "secret.MSG").c_str(), home.NetPath("link.MSG").c_str()), 0);
  test::MakeDir(home.NetPath("dir.MSG"));
  // A reader waits on the FIFO: opening it for writing, even without a byte
  // written, would release the reader, as opening a serial line raises DTR.
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    const int fd = open(home.NetPath("0.MSG").c_str(), O_RDONLY);
    char byte;
    // 0: a writer came and went; a second open finds who came next.
    _exit(fd >= 0 && read(fd, &byte, 1) == 0 ? 7 : 8);
  }
  EXPECT_EQ(home.Run(), 0);
  // Still blocked: nobody opened the FIFO.
  usleep(100 * 1000);
  int status = 0;
  EXPECT_EQ(waitpid(reader, &status, WNOHANG), 0) << "the FIFO was opened";
  kill(reader, SIGKILL);
  waitpid(reader, &status, 0);

  EXPECT_TRUE(Gated(home, "1.MSG"));
  EXPECT_TRUE(Gated(home, "2.MSG"));
  EXPECT_EQ(test::ReadFile(outside / "secret.MSG"), Good());
  struct stat st;
  ASSERT_EQ(lstat(home.NetPath("link.MSG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(home.Console.Err, "");
  for (const std::string& entry : home.Faults.Log()) {
    for (const char* name : {"0.MSG", "dev.MSG", "dir.MSG", "link.MSG"})
      EXPECT_EQ(entry.find(name), std::string::npos) << entry;
  }
}

TEST(HostileHome, AnEntrySwappedForALinkAfterItsListingIsNotFollowed) {
  // The listing said a regular file; by the open it is a link.
  test::GateHome home;
  Prepare(home);
  test::TempDir outside;
  test::WriteFile(outside / "secret.MSG", Good());
  home.Faults.Before = [&](test::FileOp op, const std::string& path) {
    if (op != test::FileOp::Open || path.find("1.MSG") == std::string::npos) return;
    unlink(home.NetPath("1.MSG").c_str());
    ASSERT_EQ(symlink((outside / "secret.MSG").c_str(), home.NetPath("1.MSG").c_str()), 0);
  };
  EXPECT_EQ(home.Run(), 0);
  EXPECT_EQ(test::ReadFile(outside / "secret.MSG"), Good());
  struct stat st;
  ASSERT_EQ(lstat(home.NetPath("1.MSG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was turned into a copy";
  EXPECT_TRUE(Gated(home, "2.MSG"));
  const Bytes log = home.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);  // the second message's entry
}

TEST(HostileHome, SpecialFilesAsTheGatesOwnFilesCountAsUnreadable) {
  {
    test::GateHome home;
    Prepare(home);
    unlink(home.Home("gate.cfg").c_str());
    ASSERT_EQ(mkfifo(home.Home("gate.cfg").c_str(), 0644), 0);
    EXPECT_EQ(home.Run(), 5);
    EXPECT_EQ(home.Message("1.MSG"), Good());
  }
  {
    test::GateHome home;
    Prepare(home);
    unlink(home.Home("gate.usr").c_str());
    ASSERT_EQ(mkfifo(home.Home("gate.usr").c_str(), 0644), 0);
    EXPECT_EQ(home.Run(), 78);
    EXPECT_EQ(home.Message("1.MSG"), Good());  // no users
  }
  {
    test::GateHome home;
    Prepare(home);
    ASSERT_EQ(mkfifo(home.Home("gate.log").c_str(), 0644), 0);
    EXPECT_EQ(home.Run(), 1);
    EXPECT_EQ(home.Message("1.MSG"), Good());
    EXPECT_EQ(home.Console.Err.substr(0, home.Console.Err.find('\n')),
              home.NetPath("1.MSG") + ": " + home.Home("gate.log") + ": not a regular file" +
                  "; message left unchanged");
  }
}

TEST(HostileHome, AJournalLinkIsFollowedOnlyToAJournalAndAJournalIsNeverEmptied) {
  {
    // A link to a journal in a log folder, the sysop's own: followed.
    test::GateHome home;
    test::TempDir logs;
    Prepare(home);
    test::WriteFile(logs / "gate.log", "");
    ASSERT_EQ(symlink((logs / "gate.log").c_str(), home.Home("gate.log").c_str()), 0);
    EXPECT_EQ(home.Run(), 0);
    EXPECT_TRUE(Gated(home, "1.MSG"));
    const Bytes log = test::ReadFile(logs / "gate.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6);
    EXPECT_EQ(home.Console.Err, "");
  }
  {
    // A dangling link: no journal is ever made through it, so no message
    // is gated, and each says why.
    test::GateHome home;
    test::TempDir logs;
    Prepare(home);
    ASSERT_EQ(symlink((logs / "gate.log").c_str(), home.Home("gate.log").c_str()), 0);
    EXPECT_EQ(home.Run(), 1);
    EXPECT_EQ(home.Message("1.MSG"), Good());
    EXPECT_FALSE(test::Exists(logs / "gate.log"));
    EXPECT_EQ(home.Console.Err.substr(0, home.Console.Err.find('\n')),
              home.NetPath("1.MSG") + ": " + home.Home("gate.log") + ": " +
                  home.Faults.ErrorText(kNotFound) + "; message left unchanged");
  }
  {
    // The journal appears between the look that found none and its making.
    test::GateHome home;
    Prepare(home);
    int opens = 0;
    home.Faults.Before = [&](test::FileOp op, const std::string& path) {
      if (op == test::FileOp::Open && path.find("gate.log") != std::string::npos && ++opens == 2)
        test::WriteFile(home.Home("gate.log"), "written meanwhile\r\n");
    };
    EXPECT_EQ(home.Run(), 0);
    EXPECT_EQ(home.Log().rfind("written meanwhile\r\n05/03/2024 09:07 Anna To Gate\r\n", 0), 0u)
        << home.Log();
  }
}

}  // namespace
}  // namespace gate
