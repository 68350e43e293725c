// What Windows does natively and POSIX only emulates.
#include "platform/Win32.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "support/TestSupport.h"

namespace gate {
namespace {

// Native Windows paths are already in the gate's form, so Path converts nothing.
struct Win32Fixture : ::testing::Test {
  test::TempDir dir;
  Win32FileSystem fs;
  std::string Path(const std::string& name) { return dir / name; }
};

TEST_F(Win32Fixture, ReadOnlyAttributeRefusesWriting) {
  test::WriteFile(Path("ro"), "data");
  test::SetReadOnly(Path("ro"), true);
  FileHandle h = kNoHandle;
  EXPECT_EQ(fs.Open(Path("ro"), OpenMode::ReadWrite, &h), kReadOnly);
  EXPECT_EQ(fs.Open(Path("ro"), OpenMode::Append, &h), kReadOnly);
  EXPECT_EQ(fs.Create(Path("ro"), &h), ERROR_FILE_EXISTS);  // and never emptied
  EXPECT_EQ(test::ReadFile(Path("ro")), "data");
  ASSERT_EQ(fs.Open(Path("ro"), OpenMode::Read, &h), 0);
  fs.Close(h);
  EXPECT_EQ(fs.Open(Path("missing"), OpenMode::Append, &h), kNotFound);
  test::MakeDir(Path("sub"));
  for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::AppendCreate})
    EXPECT_EQ(fs.Open(Path("sub"), mode, &h), kNotRegularFile);
  // NUL is a device that Windows opens without complaint under that bare name, so the refusal has
  // to come from asking what kind of thing was opened.
  EXPECT_EQ(fs.Open("NUL", OpenMode::Read, &h), kNotRegularFile);
}

TEST_F(Win32Fixture, NamesAreReplacedNeverSwapped) {
  test::WriteFile(Path("a"), "A");
  test::WriteFile(Path("b"), "B");
  EXPECT_EQ(fs.Exchange(Path("a"), Path("b")), kNotSupported);
  // A refused exchange must not have done half the work: "b" still holds its own bytes, and the
  // caller can go on to Replace.
  EXPECT_EQ(test::ReadFile(Path("b")), "B");
  EXPECT_EQ(fs.Replace(Path("a"), Path("b")), 0);
  EXPECT_EQ(test::ReadFile(Path("b")), "A");
  EXPECT_FALSE(test::Exists(Path("a")));
}

TEST_F(Win32Fixture, SameFileFollowsTheNameAndAnOpenFileCanBeMoved) {
  test::WriteFile(Path("a"), "A");
  FileHandle h = kNoHandle;
  ASSERT_EQ(fs.Open(Path("a"), OpenMode::ReadWrite, &h), 0);
  // Windows lets an open file be renamed only if its handle was opened with sharing for deletion,
  // so this step also tests how Open shares the file.
  ASSERT_EQ(fs.Replace(Path("a"), Path("moved")), 0);
  bool same = false;
  EXPECT_EQ(fs.SameFile(h, Path("moved"), &same), 0);
  EXPECT_TRUE(same);
  test::WriteFile(Path("a"), "other");
  EXPECT_EQ(fs.SameFile(h, Path("a"), &same), 0);
  EXPECT_FALSE(same);
  EXPECT_EQ(fs.Flush(h), 0);
  fs.Close(h);
}

TEST_F(Win32Fixture, TheRunLockIsAFileOpenedWithoutSharing) {
  bool made = false;
  ASSERT_EQ(fs.LockRun(Path("gate.lck"), &made), 0);
  EXPECT_TRUE(made);
  Win32FileSystem other;
  EXPECT_EQ(other.LockRun(Path("gate.lck"), &made), kLockHeld);
  fs.UnlockRun();
  EXPECT_EQ(other.LockRun(Path("gate.lck"), &made), 0);
  // The file stayed behind when the first holder let go, so the second one takes the lock without
  // making a new file.
  EXPECT_FALSE(made);
  other.UnlockRun();
}

TEST_F(Win32Fixture, SearchMatchesLongNamesOnly) {
  for (const char* name : {"1.MSG", "2.msg", "foo.msgx", "3.txt"}) test::WriteFile(Path(name), "x");
  test::MakeDir(Path("OLD.MSG"));
  // Windows itself also matches a pattern against short 8.3 names, where "foo.msgx" can have the
  // extension MSG. The search has to check the long name again to leave it out.
  auto search = fs.Search(dir.Path() + "\\*.MSG");
  std::vector<std::string> names;
  std::string name;
  while (search->Next(&name) == 0) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.MSG", "2.msg", "OLD.MSG"}));
}

TEST_F(Win32Fixture, WritesAtOffsetsAndAppends) {
  FileHandle h;
  ASSERT_EQ(fs.Create(Path("f"), &h), 0);
  size_t put = 0;
  EXPECT_EQ(fs.Write(h, 0, "hello", 5, &put), 0);
  // Writes one byte inside the existing five, turning "hello" into "hEllo" without cutting off the
  // rest.
  EXPECT_EQ(fs.Write(h, 1, "E", 1, &put), 0);
  char buffer[8] = {};
  size_t got = 0;
  // Asks for 8 bytes at offset 3 of a 5-byte file and gets the 2 that are there; a partial read is
  // no error at this level.
  EXPECT_EQ(fs.Read(h, 3, buffer, 8, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "lo");
  // Offset 10 lies past the end. Windows may report that as an end-of-file error, but callers
  // expect 0 with no bytes, as on POSIX.
  EXPECT_EQ(fs.Read(h, 10, buffer, 8, &got), 0);
  EXPECT_EQ(got, 0u);
  fs.Close(h);
  ASSERT_EQ(fs.Open(Path("f"), OpenMode::Append, &h), 0);
  // The append handle puts its byte after the five, giving six, although no position was set.
  EXPECT_EQ(fs.Write(h, -1, "!", 1, &put), 0);
  fs.Close(h);
  EXPECT_EQ(test::ReadFile(Path("f")), "hEllo!");
}

// Hidden and system messages are handled like others, and the rebuilt one
// keeps those attributes.
TEST(Win32Gate, HiddenAndSystemMessagesAreGatedAndKeepTheirAttributes) {
  test::GateHome home;
  home.WriteConfig();
  home.WriteUsers("99:100/5 Anna\n");
  const test::Bytes good =
      test::BuildMessage({"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"});
  home.WriteMessage("1.MSG", good);
  home.WriteMessage("2.MSG", good);
  SetFileAttributesA(home.NetPath("1.MSG").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesA(home.NetPath("2.MSG").c_str(), FILE_ATTRIBUTE_SYSTEM);
  home.Run();
  // The user's name and both addresses fit, so a message that still has its old bytes was passed
  // over because of its attribute.
  EXPECT_NE(home.Message("1.MSG"), good);
  EXPECT_NE(home.Message("2.MSG"), good);
  EXPECT_TRUE(GetFileAttributesA(home.NetPath("1.MSG").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(GetFileAttributesA(home.NetPath("2.MSG").c_str()) & FILE_ATTRIBUTE_SYSTEM);
}

}  // namespace
}  // namespace gate
