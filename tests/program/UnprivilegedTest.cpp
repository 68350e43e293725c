// A shared layout as it is lived in (the previous release's): a sticky
// home of root's that the gate's group may write, the gate run by an
// unprivileged user, messages of other users in the netmail folder. Root passes what every other user
// fails, so these run as nobody and need root to set up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct SharedHome {
  test::Unprivileged user = test::UnprivilegedUser();
  test::TempDir home;
  std::string gate = home / "gate";

  SharedHome() {
    test::WriteProgramHome(home, GATE_PROGRAM, "99:100/5 Anna Berg\n");
    // root:gate's group, 1775; the netmail folder the tosser's, that is
    // the gate user's.
    EXPECT_EQ(chown(home.Path().c_str(), 0, user.Gid), 0);
    EXPECT_EQ(chmod(home.Path().c_str(), 01775), 0);
    EXPECT_EQ(chown((home / "net").c_str(), user.Uid, user.Gid), 0);
    EXPECT_EQ(chmod((home / "net").c_str(), 0775), 0);
  }
  // A message written by another local user, readable and writable by all.
  void OthersMessage(const std::string& name) {
    const std::string path = home / ("net/" + name);
    test::WriteFile(path, test::BuildMessage({"Anna Berg", "John", "s", 0,
                                              "\x01INTL 99:100/1 99:100/5\rHi\r"}));
    EXPECT_EQ(chown(path.c_str(), 4321, 4321), 0);
    EXPECT_EQ(chmod(path.c_str(), 0666), 0);
  }
  int RunGate() { return Run("cd / && " + user.Prefix + gate + " >/dev/null 2>" + home.Path() + ".err"); }
  std::string Err() const { return test::ReadFile(home.Path() + ".err"); }
  bool Gated(const std::string& name) const {
    return test::ReadFile(home / ("net/" + name)).find(" Telkaro'S Gate v1.01\r") != std::string::npos;
  }
};

bool CanDropToNobody() { return geteuid() == 0 && Run("command -v setpriv >/dev/null") == 0; }

// Another user's message is gated, and its old version, which is that
// user's, goes with it: nothing is left to block the next run.
TEST(Unprivileged, AnotherUsersMessageInTheStickyHomeLayoutBlocksNothing) {
  if (!CanDropToNobody()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  SharedHome s;
  s.OthersMessage("1.MSG");
  EXPECT_EQ(s.RunGate(), 0) << s.Err();
  EXPECT_TRUE(s.Gated("1.MSG"));
  EXPECT_EQ(s.Err(), "");
  s.OthersMessage("2.MSG");
  EXPECT_EQ(s.RunGate(), 0) << s.Err();
  EXPECT_TRUE(s.Gated("2.MSG"));
  EXPECT_EQ(s.Err(), "");
  EXPECT_EQ(test::ListDir(s.home / "net"), (std::vector<std::string>{"1.MSG", "2.MSG"}));
  std::remove((s.home.Path() + ".err").c_str());
}

// A lock file another user made, which this user cannot open: the run
// touches nothing and ends 78, and says why.
TEST(Unprivileged, ALockFileOfAnotherUserEndsTheRunWithSetUpFailure) {
  if (!CanDropToNobody()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  SharedHome s;
  s.OthersMessage("1.MSG");
  const Bytes before = test::ReadFile(s.home / "net/1.MSG");
  test::WriteFile(s.home / "gate.lck", "");
  // root's, readable by all: reading is not enough to hold the lock.
  ASSERT_EQ(chmod((s.home / "gate.lck").c_str(), 0644), 0);
  EXPECT_EQ(s.RunGate(), 78);
  EXPECT_EQ(test::ReadFile(s.home / "net/1.MSG"), before);
  EXPECT_FALSE(test::Exists(s.home / "gate.log"));
  EXPECT_NE(s.Err().find(s.home / "gate.lck" + ": cannot take the run lock: "), std::string::npos)
      << s.Err();
  std::remove((s.home.Path() + ".err").c_str());
}

// In a home that others may add files to, another user who comes first
// with the lock or the journal, open to all, owns neither: the gate's user
// does not use them, says whose they are, and touches no message.
TEST(Unprivileged, ALockOrJournalAnotherUserMadeFirstIsNotUsed) {
  if (!CanDropToNobody()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  for (const char* name : {"gate.lck", "gate.log"}) {
    SharedHome s;
    s.OthersMessage("1.MSG");
    const Bytes before = test::ReadFile(s.home / "net/1.MSG");
    test::WriteFile(s.home / name, "");
    ASSERT_EQ(chown((s.home / name).c_str(), 4321, 4321), 0);
    ASSERT_EQ(chmod((s.home / name).c_str(), 0666), 0);
    EXPECT_EQ(s.RunGate(), 78) << name;
    EXPECT_EQ(test::ReadFile(s.home / "net/1.MSG"), before) << name;
    EXPECT_EQ(test::ReadFile(s.home / name), "") << name;
    EXPECT_EQ(s.Err(), s.home / name + ": belongs to 4321, neither this user nor the home folder's owner, so "
                                        "the gate does not use it; no message touched: remove it and let "
                                        "the gate make its own\n")
        << name;
    std::remove((s.home.Path() + ".err").c_str());
  }
}

// What a user who is not root cannot write: a message without any write bit
// is read-only, left alone in silence; another user's message that only its
// owner may write is a failure, said, and the run ends 1.
TEST(Unprivileged, AReadOnlyMessageIsSilentAndAnUnwritableOneIsSaid) {
  if (!CanDropToNobody()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  SharedHome s;
  s.OthersMessage("1.MSG");
  const std::string own = s.home / "net/1.MSG";
  ASSERT_EQ(chown(own.c_str(), s.user.Uid, s.user.Gid), 0);
  ASSERT_EQ(chmod(own.c_str(), 0444), 0);
  const Bytes read_only = test::ReadFile(own);
  EXPECT_EQ(s.RunGate(), 0);
  EXPECT_EQ(s.Err(), "");
  EXPECT_EQ(test::ReadFile(own), read_only);
  s.OthersMessage("2.MSG");
  ASSERT_EQ(chmod((s.home / "net/2.MSG").c_str(), 0644), 0);  // 4321's to write
  EXPECT_EQ(s.RunGate(), 1);
  EXPECT_EQ(s.Err(), s.home / "net/2.MSG" + ": cannot be opened: " + std::strerror(EACCES) +
                         "; left alone\n");
  std::remove((s.home.Path() + ".err").c_str());
}

}  // namespace
}  // namespace gate
