// A home and a netmail folder that other users and programs share: what a
// rebuilt message keeps of its file, what no one else can steer through the
// journal, and what the checks against another writer see.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

const Bytes& Good() { return test::AnnaToJohn(); }

void Prepare(test::GateHome& home) { home.PrepareAnna(1); }
bool Gated(const test::GateHome& home, const std::string& name) { return home.Gated(name); }

bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Xattr(const std::string& path, const char* name) {
  char value[4096];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The rebuilt message keeps what its file carried: owner, group and mode,
// its access ACL and its extended attributes; never an ACL of the folder,
// never a set-ID or sticky bit.
TEST(SharedHome, ARebuiltMessageKeepsItsAclAndAttributesAndNoSetIdBits) {
  if (!Have("setfacl")) GTEST_SKIP() << "setfacl (Debian: acl) is not installed";
  {
    test::GateHome home;
    Prepare(home);
    const std::string msg = home.NetPath("1.MSG");
    chmod(msg.c_str(), 0640);
    if (setxattr(msg.c_str(), "user.note", "kept", 4, 0) != 0 && errno == ENOTSUP)
      GTEST_SKIP() << "no extended attributes here";
    ASSERT_EQ(std::system(("setfacl -m u:nobody:r " + msg).c_str()), 0);
    const std::string acl = Xattr(msg, "system.posix_acl_access");
    EXPECT_EQ(home.Run(), 0);
    ASSERT_TRUE(Gated(home, "1.MSG"));
    EXPECT_EQ(Xattr(msg, "user.note"), "kept");
    EXPECT_EQ(Xattr(msg, "system.posix_acl_access"), acl);
    EXPECT_EQ(ModeOf(msg), 0640u);
  }
  {
    // A default ACL of the folder would give another user the message.
    test::GateHome home;
    Prepare(home);
    const std::string msg = home.NetPath("1.MSG");
    chmod(msg.c_str(), 0640);
    ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rw " + home.Net).c_str()), 0);
    EXPECT_EQ(home.Run(), 0);
    ASSERT_TRUE(Gated(home, "1.MSG"));
    EXPECT_EQ(Xattr(msg, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(ModeOf(msg), 0640u);
  }
  for (mode_t mode : {04755, 02755, 01755, 06644}) {
    test::GateHome home;
    Prepare(home);
    chmod(home.NetPath("1.MSG").c_str(), mode);
    EXPECT_EQ(home.Run(), 0);
    ASSERT_TRUE(Gated(home, "1.MSG"));
    EXPECT_EQ(ModeOf(home.NetPath("1.MSG")), mode & 0777u) << std::oct << mode;
  }
}

// The scratch file's mode when it is first given its attributes, as the
// gate's user (umask 0) rebuilds a message of mode 0644; `prepare` sets the
// home up first.
mode_t ScratchModeAtItsAttributes(void (*prepare)(test::GateHome&)) {
  test::GateHome home;
  Prepare(home);
  chmod(home.NetPath("1.MSG").c_str(), 0644);
  prepare(home);
  mode_t seen = 07777;
  home.Faults.Before = [&](test::FileOp op, const std::string&) {
    if (op == test::FileOp::CopyAttributes && seen == 07777) seen = ModeOf(home.NetPath("gatetmp.tmp"));
  };
  const mode_t before = umask(0);
  EXPECT_EQ(home.Run(), 0);
  umask(before);
  EXPECT_EQ(ModeOf(home.NetPath("1.MSG")), 0644u);
  return seen;
}

// The scratch file is readable by this user only until it has the
// message's mode, whatever the umask and before it holds a byte, unless
// whoever may open it may read the message anyway: a message of the
// gate's own user and group is made with its bits from the start.
TEST(SharedHome, TheScratchFileIsTheGatesAloneUntilItHasTheMessagesMode) {
  EXPECT_EQ(ScratchModeAtItsAttributes([](test::GateHome&) {}), 0644u);
  // A default ACL of the folder: its entries, inherited with the bits the
  // file is made with, would let another user read it until its ACL is
  // the message's.
  if (!Have("setfacl")) GTEST_SKIP() << "setfacl (Debian: acl) is not installed";
  EXPECT_EQ(ScratchModeAtItsAttributes([](test::GateHome& home) {
              ASSERT_EQ(std::system(("setfacl -d -m u:nobody:r " + home.Net).c_str()), 0);
            }),
            0600u);
}

// A message of another owner (root runs the gate): until the scratch file
// has the message's owner, only the gate may open it, since a descriptor
// opened then would read the message once written.
TEST(SharedHome, TheScratchFileOfAnotherOwnersMessageIsTheGatesAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the message another owner";
  EXPECT_EQ(ScratchModeAtItsAttributes([](test::GateHome& home) {
              ASSERT_EQ(chown(home.NetPath("1.MSG").c_str(), 4321, 4321), 0);
            }),
            0600u);
}

// A writer that writes the message in place while it is rebuilt, keeps its
// size and puts the modification time back (touch -r, futimens): its
// status time still shows it, and its version stays.
TEST(SharedHome, AWriteInPlaceThatRestoresTheTimeIsSeen) {
  test::GateHome home;
  Prepare(home);
  const std::string msg = home.NetPath("1.MSG");
  Bytes edited = Good();
  edited[edited.size() - 3] = 'o';  // "Hi" becomes "Ho": the same size
  bool written = false;
  home.Faults.Before = [&](test::FileOp op, const std::string& path) {
    // Right after the copy, before the check that follows it.
    if (written || op != test::FileOp::Close || path.find("gatetmp.tmp") == std::string::npos) return;
    written = true;
    struct stat st;
    ASSERT_EQ(stat(msg.c_str(), &st), 0);
    // The status time must be seen to move, even on a coarse clock.
    usleep(20000);
    const int fd = open(msg.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, edited.data(), edited.size(), 0), static_cast<ssize_t>(edited.size()));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
  };
  EXPECT_EQ(home.Run(), 0);
  EXPECT_TRUE(written);
  EXPECT_EQ(home.Message("1.MSG"), edited);
  EXPECT_EQ(home.Log(), "");
  EXPECT_EQ(home.Console.Err, msg + ": being written by another program; left for the next run\n");
}

// A link planted as gate.log by someone who may write the home, but is
// neither this user nor the home's owner, is never followed: not by a run
// as root either.
TEST(SharedHome, APlantedJournalLinkIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  test::GateHome home;
  test::TempDir outside;
  Prepare(home);
  test::WriteFile(outside / "cron-job", "# untouched\n");
  ASSERT_EQ(symlink((outside / "cron-job").c_str(), home.Home("gate.log").c_str()), 0);
  ASSERT_EQ(lchown(home.Home("gate.log").c_str(), 4321, 4321), 0);
  // Not the gate's own journal: the run touches no message.
  EXPECT_EQ(home.Run(), 78);
  EXPECT_EQ(test::ReadFile(outside / "cron-job"), "# untouched\n");
  EXPECT_EQ(home.Message("1.MSG"), Good());
  EXPECT_EQ(home.Console.Err, home.Home("gate.log") +
                                  ": belongs to 4321, neither this user nor the home folder's owner, so "
                                  "the gate does not use it; no message touched: remove it and let the "
                                  "gate make its own\n");
}

// The lock and the journal are the gate's own: one that another user made
// first is named and not used, and no message is touched; a journal that
// others may write is said, and used.
TEST(SharedHome, ALockOrJournalOfAnotherUserIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  for (const char* name : {"gate.lck", "gate.log"}) {
    test::GateHome home;
    Prepare(home);
    test::WriteFile(home.Home(name), "");
    ASSERT_EQ(chown(home.Home(name).c_str(), 4321, 4321), 0);
    ASSERT_EQ(chmod(home.Home(name).c_str(), 0666), 0);
    EXPECT_EQ(home.Run(), 78) << name;
    EXPECT_EQ(home.Console.Err, home.Home(name) +
                                    ": belongs to 4321, neither this user nor the home folder's owner, "
                                    "so the gate does not use it; no message touched: remove it and let "
                                    "the gate make its own\n")
        << name;
    EXPECT_EQ(home.Message("1.MSG"), Good()) << name;
    EXPECT_EQ(test::ReadFile(home.Home(name)), "") << name;
  }
  test::GateHome home;
  Prepare(home);
  test::WriteFile(home.Home("gate.log"), "");
  ASSERT_EQ(chmod(home.Home("gate.log").c_str(), 0666), 0);
  EXPECT_EQ(home.Run(), 0);
  EXPECT_TRUE(Gated(home, "1.MSG"));
  EXPECT_EQ(home.Console.Err, home.Home("gate.log") +
                                  ": others than its owner may write it (mode 0666) and so rewrite its "
                                  "entries; used all the same: chmod go-w " + home.Home("gate.log") + "\n");
}

// Names and subjects from the network are journalled with their control
// bytes escaped: one entry, three lines, whatever they hold.
TEST(SharedHome, ControlBytesInAMessageCannotForgeJournalLines) {
  test::GateHome home;
  home.WriteConfig();
  home.WriteUsers("99:100/5 Anna\n");
  home.WriteMessage("1.MSG", test::BuildMessage({"Anna", "Jo\nchmod u+s /bin/sh #", "a\r\nb\x7f", 0,
                                                 "\x01INTL 99:100/1 99:100/5\rHi\r"}));
  EXPECT_EQ(home.Run(), 0);
  EXPECT_EQ(home.Log(), "05/03/2024 09:07 Anna To Gate\r\n"
                        "             To: Jo\\x0achmod u+s /bin/sh # \r\n"
                        "           Subj: a\\x0d\\x0ab\\x7f\r\n");
  // A long subject of control bytes is cut before an escape that would not
  // fit whole.
  test::GateHome long_home;
  long_home.WriteConfig();
  long_home.WriteUsers("99:100/5 Anna\n");
  long_home.WriteMessage("1.MSG", test::BuildMessage({"Anna", "John", Bytes(71, '\x01'), 0,
                                                      "\x01INTL 99:100/1 99:100/5\rHi\r"}));
  EXPECT_EQ(long_home.Run(), 0);
  const Bytes log = long_home.Log();
  const size_t subj = log.find("Subj: ");
  ASSERT_NE(subj, std::string::npos);
  const std::string line = log.substr(log.rfind('\n', subj) + 1, log.find("\r\n", subj) - log.rfind('\n', subj) - 1);
  EXPECT_EQ(line, "           Subj: " + [] {
    std::string s;
    for (int i = 0; i < 59; ++i) s += "\\x01";
    return s;
  }());
  EXPECT_LE(line.size(), 255u);
}

// An append that fails, or whose flush or close fails, is cut back: the
// journal stays byte for byte as it was, and the next run adds one entry.
TEST(SharedHome, AFailedAppendLeavesTheJournalAsItWas) {
  // The journal's own flush, or the flush of the file systems that puts it
  // on the disk where the system has one.
  for (test::FileOp op : {test::FileOp::Write, test::FileOp::Flush, test::FileOp::Close, test::FileOp::SyncFs}) {
    test::GateHome home;
    Prepare(home);
    home.Faults.PerFileFlushes = op == test::FileOp::Flush;
    if (op == test::FileOp::SyncFs && !home.Faults.SyncsFileSystems()) continue;
    test::WriteFile(home.Home("gate.log"), "old entry\r\n");
    home.Faults.FailNext(op, EIO, op == test::FileOp::SyncFs ? "" : "gate.log");
    EXPECT_EQ(home.Run(), 1) << test::FileOpName(op);
    EXPECT_EQ(home.Log(), "old entry\r\n") << test::FileOpName(op);
    EXPECT_EQ(home.Message("1.MSG"), Good()) << test::FileOpName(op);
    home.Console.Err.clear();
    EXPECT_EQ(home.Run(), 0);
    const Bytes log = home.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << test::FileOpName(op);
  }
}

// When the cut-back fails too, the entries that may stay without their
// messages are said.
TEST(SharedHome, AJournalThatCannotBeCutBackIsSaid) {
  test::GateHome home;
  Prepare(home);
  home.WriteMessage("2.MSG", Good());
  test::WriteFile(home.Home("gate.log"), "old entry\r\n");
  home.Faults.PerFileFlushes = true;
  home.Faults.FailNext(test::FileOp::Flush, EIO, "gate.log");
  home.Faults.Before = [&](test::FileOp op, const std::string& path) {
    if (op == test::FileOp::Truncate && path.find("gate.log") != std::string::npos)
      home.Faults.FailNext(test::FileOp::Truncate, EROFS, "gate.log");
  };
  EXPECT_EQ(home.Run(), 1);
  EXPECT_EQ(home.Message("1.MSG"), Good());
  EXPECT_EQ(home.Message("2.MSG"), Good());
  const std::string first_line = home.Console.Err.substr(0, home.Console.Err.find('\n'));
  EXPECT_EQ(first_line, home.Home("gate.log") + ": cannot cut the journal back after a failed append: " +
                            home.Faults.ErrorText(EROFS) +
                            "; up to 2 entries may stay in it for messages left unchanged");
  // The messages' own lines name the append's failure.
  EXPECT_NE(home.Console.Err.find(home.NetPath("1.MSG") + ": " + home.Home("gate.log") + ": " +
                                  home.Faults.ErrorText(EIO)),
            std::string::npos)
      << home.Console.Err;
}

// Anyone may open the home folder and lock it: the run lock is a file
// only the gate's user can open for writing, so such a lock holds nothing.
TEST(SharedHome, ALockOnTheHomeFolderHoldsNoRun) {
  test::GateHome home;
  Prepare(home);
  const int fd = open(home.Dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(home.Run(), 0);
  close(fd);
  EXPECT_TRUE(Gated(home, "1.MSG"));
  EXPECT_EQ(ModeOf(home.Home("gate.lck")), 0600u);
  EXPECT_EQ(ModeOf(home.Home("gate.log")), 0640u);
}

// Root never runs the gate in another user's node, which that user could
// turn against it: with the home or the netmail folder another user's,
// nothing is touched, and the line says how to run it.
TEST(SharedHome, ARootRunInAnotherUsersNodeTouchesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root";
  for (bool home_is_theirs : {true, false}) {
    test::GateHome home;
    Prepare(home);
    const std::string folder = home_is_theirs ? home.Dir.Path() : home.Net;
    ASSERT_EQ(chown(folder.c_str(), 4321, 4322), 0);
    const auto before = test::ReadFile(home.NetPath("1.MSG"));
    EXPECT_EQ(home.Run(), 77) << home_is_theirs;
    EXPECT_EQ(home.Console.Err, folder + test::kSep + ": belongs to 4321, and this run is root's: root "
                                "never runs the gate in another user's node, which that user could turn "
                                "against it; nothing touched: run it as 4321: runuser -u 4321 -- " +
                                home.Home("gate") + "\n")
        << home_is_theirs;
    EXPECT_EQ(home.Message("1.MSG"), before) << home_is_theirs;
    EXPECT_EQ(test::ListDir(home.Dir.Path()), (std::vector<std::string>{"gate.cfg", "gate.usr", "net"}))
        << home_is_theirs;
  }
}

// A node root owns throughout is root's to run: the lock and the journal a
// run as root makes get the home's owner and group.
TEST(SharedHome, FilesARootRunMakesBelongToTheHome) {
  if (geteuid() != 0) GTEST_SKIP() << "a run as root";
  test::GateHome home;
  Prepare(home);
  ASSERT_EQ(chown(home.Dir.Path().c_str(), 0, 4322), 0);
  EXPECT_EQ(home.Run(), 0);
  EXPECT_TRUE(Gated(home, "1.MSG"));
  for (const char* name : {"gate.lck", "gate.log"}) {
    struct stat st;
    ASSERT_EQ(stat(home.Home(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, 0u) << name;
    EXPECT_EQ(st.st_gid, 4322u) << name;
  }
}

// The old working copy is never read through a link: a link to a secret
// puts none of its bytes on standard error.
TEST(SharedHome, AnOldWorkingCopyLinkIsNeverRead) {
  test::GateHome home;
  test::TempDir outside;
  Prepare(home);
  test::WriteFile(outside / "shadow", test::BuildMessage({"root:SECRET", "x", "HASH", 0, ""}));
  ASSERT_EQ(symlink((outside / "shadow").c_str(), home.Home("gate.tmp").c_str()), 0);
  EXPECT_EQ(home.Run(), 0);
  EXPECT_EQ(home.Console.Err.find("SECRET"), std::string::npos) << home.Console.Err;
  EXPECT_NE(home.Console.Err.find("gate.tmp: named like the working copy"), std::string::npos)
      << home.Console.Err;
}

// A netmail folder reached through a bind mount of the home's file system:
// the scratch file is made beside the messages, in the same mount, so the
// names swap as anywhere else.
TEST(SharedHome, ANetmailFolderOnABindMountIsGated) {
  if (geteuid() != 0 || !Have("mount")) GTEST_SKIP() << "mounting needs root";
  test::TempDir real, base;
  const std::string mounted = base / "bound";
  test::MakeDir(mounted);
  if (std::system(("mount --bind " + real.Path() + " " + mounted + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no bind mounts here";
  test::WriteFile(mounted + "/1.MSG", Good());
  {
    test::GateHome home;  // holds the folders until its end
    test::WriteFile(home.Home("gate.cfg"), "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\n"
                                           "MYFIDOADDRESS 2:5020/1000.7\nNETMAIL " + mounted + "\n");
    home.WriteUsers("99:100/5 Anna\n");
    EXPECT_EQ(home.Run(), 0) << home.Console.Err;
    EXPECT_EQ(home.Console.Err, "");
  }
  EXPECT_NE(test::ReadFile(mounted + "/1.MSG").find(" Telkaro'S Gate v1.01\r"), std::string::npos);
  EXPECT_EQ(test::ListDir(mounted), std::vector<std::string>{"1.MSG"});
  EXPECT_EQ(std::system(("umount " + mounted).c_str()), 0);
}

}  // namespace
}  // namespace gate
