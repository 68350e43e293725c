/*
 * Checks the POSIX file system layer against real files, links, FIFOs and locks in temporary
 * folders. Paths go into the layer in the gate's form, with backslashes, while the checks look at
 * the same files through native paths and plain system calls, so a fault in the layer cannot hide
 * itself. Calls return 0 or a code and deliver results through pointers. A handle has to be opened
 * before it is used and closed by the test, so steps that later ones depend on are ASSERTs. Some
 * tests skip themselves where root, a second file system or swapping of names is not available.
 */
#include "platform/Posix.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Pattern.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

// Path gives the gate's form of a name for calls on fs; dir / name is the native form for system
// calls and test helpers. The two must not be mixed up.
struct PosixFixture : ::testing::Test {
  test::TempDir dir;
  PosixFileSystem fs;
  std::string Path(const std::string& name) { return test::GatePath(dir / name); }
};

TEST(MatchesPattern, DosNamesMatchWithoutRegardToCase) {
  EXPECT_TRUE(MatchesPattern("12.MSG", "*.MSG"));
  EXPECT_TRUE(MatchesPattern("12.msg", "*.MSG"));
  EXPECT_TRUE(MatchesPattern("a.b.Msg", "*.MSG"));
  // A star may stand for nothing, but the pattern has to cover the whole name: ".msg" matches,
  // while "foo.msgx" fails for its one letter too many.
  EXPECT_TRUE(MatchesPattern(".msg", "*.MSG"));
  EXPECT_FALSE(MatchesPattern("foo.msgx", "*.MSG"));
  EXPECT_FALSE(MatchesPattern("msg", "*.MSG"));
  EXPECT_FALSE(MatchesPattern("foo.ms", "*.MSG"));
  EXPECT_TRUE(MatchesPattern("a1c", "a?c"));
  // Guards the running time as much as the answer: a matcher that tries every split of 5000
  // letters among seven stars would practically not come back.
  EXPECT_FALSE(MatchesPattern(std::string(5000, 'a') + "b", "*a*a*a*a*a*a*c"));
}

TEST_F(PosixFixture, ReadOnlyFilesRefuseWritingEvenToRoot) {
  test::WriteFile(dir / "ro", "data");
  // Root may open a file for writing whatever its mode says, so the refusal has to come from
  // looking at the write bits and not from the system's open.
  chmod((dir / "ro").c_str(), 0444);
  FileHandle h = kNoHandle;
  EXPECT_EQ(fs.Open(Path("ro"), OpenMode::ReadWrite, &h), kReadOnly);
  EXPECT_EQ(fs.Open(Path("ro"), OpenMode::Append, &h), kReadOnly);
  EXPECT_EQ(fs.Open(Path("ro"), OpenMode::ReadWriteNoLink, &h), kReadOnly);
  // Create wants a free name, so a file that exists is reported as such before its mode matters.
  EXPECT_EQ(fs.Create(Path("ro"), &h), EEXIST);
  EXPECT_EQ(test::ReadFile(dir / "ro"), "data");  // not emptied
  ASSERT_EQ(fs.Open(Path("ro"), OpenMode::Read, &h), 0);
  fs.Close(h);
  EXPECT_EQ(fs.Open(Path("missing"), OpenMode::Append, &h), kNotFound);
}

TEST_F(PosixFixture, OnlyRegularFilesOpenAndNothingBlocks) {
  test::MakeDir(dir / "sub");
  // A plain open of a FIFO for reading waits until a writer comes. If the layer did that, this
  // test would hang instead of failing.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "to-device").c_str()), 0);
  ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "to-sub").c_str()), 0);
  for (const char* name : {"sub", "fifo", "to-fifo", "to-device", "to-sub"}) {
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::Append,
                          OpenMode::AppendCreate}) {
      FileHandle h = kNoHandle;
      EXPECT_EQ(fs.Open(Path(name), mode, &h), kNotRegularFile) << name;
      // A failed open must leave no handle behind, even if the file had to be opened first to
      // learn its kind.
      EXPECT_EQ(h, kNoHandle) << name;
    }
  }
}

TEST_F(PosixFixture, CreateNeverGoesThroughWhatStandsThere) {
  test::TempDir outside;
  test::WriteFile(outside / "target", "secret");
  chmod((outside / "target").c_str(), 0600);
  ASSERT_EQ(symlink((outside / "target").c_str(), (dir / "link").c_str()), 0);
  // Creating through a dangling link would make the file the link points at, outside the folder.
  // The check on "missing" below would show that.
  ASSERT_EQ(symlink((outside / "missing").c_str(), (dir / "dangling").c_str()), 0);
  test::WriteFile(dir / "plain", "kept");
  FileHandle h = kNoHandle;
  for (const char* name : {"link", "dangling", "plain"}) EXPECT_EQ(fs.Create(Path(name), &h), EEXIST);
  EXPECT_EQ(test::ReadFile(outside / "target"), "secret");
  EXPECT_FALSE(test::Exists(outside / "missing"));
  EXPECT_EQ(test::ReadFile(dir / "plain"), "kept");
  ASSERT_EQ(fs.Create(Path("new"), &h), 0);
  fs.Close(h);
}

TEST_F(PosixFixture, AppendCreateMakesWhatIsMissingAndEmptiesNothing) {
  FileHandle h = kNoHandle;
  EXPECT_EQ(fs.Open(Path("gate.log"), OpenMode::Append, &h), kNotFound);
  const mode_t umask_before = umask(0);  // the mode must not depend on it
  ASSERT_EQ(fs.Open(Path("gate.log"), OpenMode::AppendCreate, &h), 0);
  umask(umask_before);
  size_t put = 0;
  // An offset of -1 goes with the append modes: the bytes go to the end of the file, wherever that
  // is.
  ASSERT_EQ(fs.Write(h, -1, "one", 3, &put), 0);
  fs.Close(h);
  struct stat st;
  ASSERT_EQ(stat((dir / "gate.log").c_str(), &st), 0);
  // With the umask cleared, the system takes no bits away, so a wider mode asked for at creation
  // would be visible here.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(fs.Open(Path("gate.log"), OpenMode::AppendCreate, &h), 0);
  ASSERT_EQ(fs.Write(h, -1, "two", 3, &put), 0);
  fs.Close(h);
  EXPECT_EQ(test::ReadFile(dir / "gate.log"), "onetwo");
}

// A journal is never made through a link, and a link is followed only
// when it is this user's or the folder owner's: a link another user planted
// in a shared home cannot turn the gate's appends onto a file of its choice.
TEST_F(PosixFixture, TheJournalIsFollowedThroughTrustedLinksOnly) {
  test::TempDir logs;
  FileHandle h = kNoHandle;
  ASSERT_EQ(symlink((logs / "gate.log").c_str(), (dir / "gate.log").c_str()), 0);
  // The link exists but its target does not, so even the mode that creates files answers "not
  // found".
  EXPECT_EQ(fs.Open(Path("gate.log"), OpenMode::AppendCreate, &h), kNotFound);
  EXPECT_FALSE(test::Exists(logs / "gate.log"));  // not made through it
  test::WriteFile(logs / "gate.log", "kept\n");
  ASSERT_EQ(fs.Open(Path("gate.log"), OpenMode::Append, &h), 0);  // this user's link
  fs.Close(h);
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  // lchown changes the owner of the link itself. The target stays this user's, so the refusal
  // below can only be about the link.
  ASSERT_EQ(lchown((dir / "gate.log").c_str(), 4321, 4321), 0);
  PosixFileSystem other;
  EXPECT_EQ(other.Open(Path("gate.log"), OpenMode::Append, &h), kUntrustedLink);
  EXPECT_EQ(other.Open(Path("gate.log"), OpenMode::AppendCreate, &h), kUntrustedLink);
  // The folder's owner's link is the sysop's.
  ASSERT_EQ(chown(dir.Path().c_str(), 4321, 4321), 0);
  // Link and folder now both belong to 4321, so the same link that was refused a moment ago is
  // followed.
  ASSERT_EQ(other.Open(Path("gate.log"), OpenMode::Append, &h), 0);
  other.Close(h);
  EXPECT_EQ(test::ReadFile(logs / "gate.log"), "kept\n");
}

TEST_F(PosixFixture, SameFileFollowsTheNameNotTheHandle) {
  test::WriteFile(dir / "a", "A");
  test::WriteFile(dir / "b", "B");
  FileHandle h = kNoHandle;
  ASSERT_EQ(fs.Open(Path("a"), OpenMode::ReadWrite, &h), 0);
  bool same = false;
  EXPECT_EQ(fs.SameFile(h, Path("a"), &same), 0);
  EXPECT_TRUE(same);
  // Renaming keeps the file and changes its name, so the open handle and the name "moved" still
  // mean one file.
  ASSERT_EQ(fs.Replace(Path("a"), Path("moved")), 0);
  EXPECT_EQ(fs.SameFile(h, Path("moved"), &same), 0);
  EXPECT_TRUE(same);
  // The name "a" exists again, but it now leads to what was "b". Comparing names alone would
  // wrongly call it the same file.
  ASSERT_EQ(rename((dir / "b").c_str(), (dir / "a").c_str()), 0);  // replaced by name
  EXPECT_EQ(fs.SameFile(h, Path("a"), &same), 0);
  EXPECT_FALSE(same);
  EXPECT_EQ(fs.SameFile(h, Path("gone"), &same), kNotFound);
  EXPECT_EQ(fs.Flush(h), 0);
  EXPECT_EQ(fs.FlushDir(test::GatePath(dir.Path()) + "\\"), 0);
  EXPECT_EQ(fs.FlushDir(test::GatePath(dir / "gone") + "\\"), kNotFound);
  fs.Close(h);
}

TEST_F(PosixFixture, TheRunLockIsAFileOnlyItsWritersCanHold) {
  const std::string lock = test::GatePath(dir / "gate.lck");
  // Probes the lock from outside. A flock belongs to one opening of the file, so a new opening
  // conflicts even inside the same process. A shared request fails only against an exclusive
  // holder, and closing the descriptor drops the lock if the probe got it.
  auto held = [&] {
    int fd = open((dir / "gate.lck").c_str(), O_RDONLY);
    bool taken = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (fd >= 0) close(fd);
    return taken;
  };
  const mode_t umask_before = umask(0);  // the mode must not depend on it
  {
    PosixFileSystem first;
    bool made = false;
    ASSERT_EQ(first.LockRun(lock, &made), 0);
    EXPECT_TRUE(made);
    EXPECT_TRUE(held());
    struct stat st;
    ASSERT_EQ(stat((dir / "gate.lck").c_str(), &st), 0);
    // Taking a flock needs an open descriptor, and with mode 0600 other ordinary users cannot get
    // one, so they cannot block the gate's runs.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A second run is told at once, without waiting.
    PosixFileSystem second;
    EXPECT_EQ(second.LockRun(lock, &made), kLockHeld);
    // The first call set made to true, so false here shows that a refused call writes it too.
    EXPECT_FALSE(made);
  }
  umask(umask_before);
  // UnlockRun was not called: the destructor at the end of the block has to let go of the lock.
  EXPECT_FALSE(held());
  // The file stays, and is taken again as it is.
  PosixFileSystem again;
  bool made = true;
  EXPECT_EQ(again.LockRun(lock, &made), 0);
  EXPECT_FALSE(made);
  again.UnlockRun();
  // A lock on the home folder itself, which anyone may open, holds no run.
  int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  // Holds an exclusive lock on the folder while the run lock is taken, which shows that the two do
  // not depend on each other.
  ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(again.LockRun(lock, &made), 0);
  again.UnlockRun();
  close(folder);
  // Never through a link.
  ASSERT_EQ(unlink((dir / "gate.lck").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "gate.lck").c_str()), 0);
  EXPECT_EQ(again.LockRun(lock, &made), kNotRegularFile);
  EXPECT_FALSE(test::Exists(dir / "elsewhere"));
}

TEST_F(PosixFixture, ExchangeSwapsTwoNamesAndReplaceTakesOne) {
  test::WriteFile(dir / "a", "A");
  test::WriteFile(dir / "b", "B");
  const int swapped = fs.Exchange(Path("a"), Path("b"));
  if (swapped == kNotSupported) GTEST_SKIP() << "this file system cannot swap names";
  ASSERT_EQ(swapped, 0);
  EXPECT_EQ(test::ReadFile(dir / "a"), "B");
  EXPECT_EQ(test::ReadFile(dir / "b"), "A");
  // A swap needs both names. When one is missing, the other must keep its file, as the next check
  // shows.
  EXPECT_EQ(fs.Exchange(Path("a"), Path("gone")), kNotFound);
  EXPECT_EQ(test::ReadFile(dir / "a"), "B");
  // After the swap "a" holds "B", so moving it over "b" leaves one file with "B" and drops the "A"
  // that stood there.
  EXPECT_EQ(fs.Replace(Path("a"), Path("b")), 0);
  EXPECT_FALSE(test::Exists(dir / "a"));
  EXPECT_EQ(test::ReadFile(dir / "b"), "B");
}

TEST_F(PosixFixture, NamesAreNeverSwappedOrReplacedAcrossFileSystems) {
  if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm here";
  struct stat a, b;
  stat(dir.Path().c_str(), &a);
  stat("/dev/shm", &b);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
  test::TempDir other("/dev/shm");
  test::WriteFile(dir / "a", "A");
  test::WriteFile(other / "a", "B");
  // A rename cannot cross file systems. The system's own code has to come back, with no fallback
  // to copying, and both files stay as they were.
  EXPECT_EQ(fs.Exchange(Path("a"), test::GatePath(other / "a")), EXDEV);
  EXPECT_EQ(fs.Replace(Path("a"), test::GatePath(other / "a")), EXDEV);
  EXPECT_EQ(test::ReadFile(dir / "a"), "A");
  EXPECT_EQ(test::ReadFile(other / "a"), "B");
}

TEST_F(PosixFixture, SearchReportsMatchingEntriesOfEveryKindAndSkipsBackslashNames) {
  // "x\\y.MSG" has one backslash in its native name. In a gate path that would read as a folder
  // separator, so the search has to pass over it although the pattern fits.
  for (const char* name : {"1.MSG", "2.msg", "3.txt", "x\\y.MSG", "4.MSGX"})
    test::WriteFile(dir / name, "x");
  test::MakeDir(dir / "OLD.MSG");
  auto search = fs.Search(test::GatePath(dir.Path()) + "\\*.MSG");
  std::vector<std::string> names;
  std::string name;
  while (search->Next(&name) == 0) names.push_back(name);
  // A folder is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.MSG", "2.msg", "OLD.MSG"}));
  auto none = fs.Search(test::GatePath(dir / "missing") + "\\*.MSG");
  // Searching a missing folder still returns a search object; the failure comes out at the first
  // Next.
  EXPECT_NE(none->Next(&name), 0);
}

TEST_F(PosixFixture, CopyAttributesCarriesTheMode) {
  test::WriteFile(dir / "a", "A");
  chmod((dir / "a").c_str(), 0640);
  FileHandle from, to;
  ASSERT_EQ(fs.Open(Path("a"), OpenMode::Read, &from), 0);
  ASSERT_EQ(fs.Create(Path("b"), &to), 0);
  EXPECT_EQ(fs.CopyAttributes(from, to), 0);
  fs.Close(from);
  fs.Close(to);
  struct stat st;
  stat((dir / "b").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(PosixFixture, SizeFollowsCreateAndWrites) {
  test::WriteFile(dir / "a", "abcdef");
  FileHandle h;
  int64_t size = -1;
  ASSERT_EQ(fs.Open(Path("a"), OpenMode::ReadWrite, &h), 0);
  EXPECT_EQ(fs.Size(h, &size), 0);
  EXPECT_EQ(size, 6);
  size_t put = 0;
  // Writes at offset 6, just at the end of the 6-byte file, so the size grows to 8.
  ASSERT_EQ(fs.Write(h, 6, "gh", 2, &put), 0);
  EXPECT_EQ(fs.Size(h, &size), 0);
  EXPECT_EQ(size, 8);
  fs.Close(h);
  ASSERT_EQ(fs.Create(Path("b"), &h), 0);
  EXPECT_EQ(fs.Size(h, &size), 0);
  EXPECT_EQ(size, 0);
  fs.Close(h);
}

TEST(PosixProgramPath, UsesBackslashes) {
  std::string path = PosixProgramPath(nullptr);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.find('/'), std::string::npos);
  EXPECT_EQ(path[0], '\\');
}

// A start path is the program's path only when it names this very file.
TEST(PosixProgramPath, AStartPathCountsOnlyWhenItNamesTheProgram) {
  const std::string self = PosixProgramPath(nullptr);
  ASSERT_FALSE(self.empty());
  std::string self_native = self;
  for (char& c : self_native)
    if (c == '\\') c = '/';
  test::TempDir node;
  ASSERT_EQ(symlink(self_native.c_str(), (node / "gate").c_str()), 0);
  // The target is relative, so it is looked up in the link's own folder: "again" leads to "gate",
  // and that to the program.
  ASSERT_EQ(symlink("gate", (node / "again").c_str()), 0);  // a link to the link
  ASSERT_EQ(symlink("/bin/sh", (node / "other").c_str()), 0);
  const std::string node_gate = PosixGatePath(node.Path());
  struct Case {
    std::string start;
    std::string expected;
  } cases[] = {
      {node / "gate", node_gate + "\\gate"},
      {node / "again", node_gate + "\\again"},
      {node / "other", self},                   // another program's file
      {node / "missing", self},
      {"gate", self},                           // found on PATH: no folder said
      {self_native, self},
  };
  // A start path that leads to this program is returned under the link's own name and folder, not
  // resolved to the program's real place. In the other cases the answer falls back to the real
  // path.
  for (const Case& c : cases)
    EXPECT_EQ(PosixProgramPath(c.start.c_str()), c.expected) << c.start;

  // A relative start path is taken from the working folder.
  std::string cwd(4096, '\0');
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  // The working folder belongs to the whole process, so both results are collected first and the
  // folder is put back before they are checked.
  ASSERT_EQ(chdir(node.Path().c_str()), 0);
  const std::string relative = PosixProgramPath("./gate");
  const std::string other = PosixProgramPath("./other");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  // The working folder as the system gives it (a temporary folder may be
  // reached through a link).
  char real[4096];
  ASSERT_NE(realpath(node.Path().c_str(), real), nullptr);
  EXPECT_EQ(relative, PosixGatePath(real) + "\\gate");
  EXPECT_EQ(other, self);
}

}  // namespace
}  // namespace gate
