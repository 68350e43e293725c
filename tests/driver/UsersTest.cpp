/*
 * Writes gate.usr texts to a temporary folder, loads them through the native file system and
 * compares the resulting list with hand-written users. User numbers run from 1, which leaves 0
 * free to mean that no user was found. The name key is also checked alone, since lookups depend on
 * it.
 */
#include "driver/Users.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

// A null `usr` creates no file at all, unlike an empty one.
UserList Load(const Bytes* usr) {
  test::TempDir dir;
  if (usr) test::WriteFile(dir / "gate.usr", *usr);
  NativeFileSystem files;
  IoErrorLatch io(files);
  UserList list;
  LoadUsers(list, io, test::GatePath(dir.Path()) + "\\");
  return list;
}

TEST(LoadUsers, ExampleAndLineRules) {
  Bytes usr =
      "; gate users\n"
      "99:100/5       Anna Berg\n"
      "99:100/7.1     Carl   von Dorn\r\n"
      "2:5020/1.5   John   Smith  \n"
      "2:5020/1\tTab Name\n"
      "2:5020/1\n"
      "; 2:5020/1 Jane Roe\n"
      "Jane Roe 2:5020/1\n"
      "2:5020/1,5 Jane Roe\n"
      "\n"
      "   \t\n"
      "1:1/1 " + Bytes(40, 'N') + "\n"
      "1:1/2 Anna Berg\n"
      "\x1A" "1:1/3 After Ctrl-Z\n";
  UserList list = Load(&usr);
  struct Want {
    std::string name;
    FidoAddress address;
  } want[] = {
      {"Anna Berg", {99, 100, 5, 0}}, {"Carl   von Dorn", {99, 100, 7, 1}},
      {"John   Smith", {2, 5020, 1, 5}}, {"Tab Name", {2, 5020, 1, 0}},
      {"", {2, 5020, 1, 0}}, {Bytes(36, 'N'), {1, 1, 1, 0}}, {"Anna Berg", {1, 1, 2, 0}},
  };
  // Must stop the test on a mismatch, as the loop indexes `want` by the loaded count.
  ASSERT_EQ(UserCount(list), std::size(want));
  for (uint32_t i = 1; i <= UserCount(list); ++i) {
    EXPECT_EQ(GetUser(list, i).Name, want[i - 1].name) << i;
    EXPECT_EQ(GetUser(list, i).Address, want[i - 1].address) << i;
  }
  // The earlier of two equal names is the one found; keys fold ASCII case.
  EXPECT_EQ(FindUser(list, NameKey("anna berg")), 1u);
  EXPECT_EQ(FindUser(list, NameKey("Nobody")), 0u);
}

TEST(LoadUsers, MissingEmptyOrBinaryFileGivesNoUsers) {
  // The explicit length 6 keeps the bytes after the leading NUL; `huge` is one line of 8 MiB of
  // blanks without an address.
  Bytes empty, binary("\0\xFF\x01\n\x80\x81", 6), huge = Bytes(8 << 20, ' ') + "x\n";
  EXPECT_EQ(UserCount(Load(nullptr)), 0u);
  EXPECT_EQ(UserCount(Load(&empty)), 0u);
  EXPECT_EQ(UserCount(Load(&binary)), 0u);
  EXPECT_EQ(UserCount(Load(&huge)), 0u);
}

TEST(NameKey, FoldsAsciiOnlyAndKeepsInnerBlanks) {
  EXPECT_EQ(NameKey("  anna berg\t"), "ANNA BERG");
  EXPECT_NE(NameKey("Anna  Berg"), NameKey("Anna Berg"));
  // F6 and D6 differ by 0x20, just as ASCII cases do, yet must stay distinct.
  EXPECT_NE(NameKey("J\xF6rg"), NameKey("J\xD6rg"));
}

}  // namespace
}  // namespace gate
