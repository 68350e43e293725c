/*
 * Drives an error latch over a file system double that can be told to fail, and checks that the
 * first error is kept until it is taken. While a code is held, opens, reads, writes, renames and
 * closes do nothing and return neutral values, so a caller can run a whole sequence and look once
 * at the end. TakeIoError hands over the code and clears it together with the failed path. Release
 * still closes a file while a code is held, and leaves the code in place.
 */
#include "platform/IoErrorLatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/TestSupport.h"

namespace gate {
namespace {

// Each layer is constructed from the member declared before it, so posix, faults and io must stay
// in this order.
struct LatchFixture : ::testing::Test {
  test::TempDir dir;
  NativeFileSystem posix;
  test::FaultFileSystem faults{posix};
  IoErrorLatch io{faults};
  std::string Path(const std::string& name) { return test::GatePath(dir / name); }
};

TEST_F(LatchFixture, MissingFileLatchesTwoAndEverythingElseIsSkipped) {
  File missing, other;
  io.Open(missing, Path("nope"), OpenMode::ReadWrite);
  EXPECT_EQ(io.Held(), kNotFound);
  // Counted after the failed open, so that a later rise can only come from a call that got past
  // the latch.
  const int seen = faults.Operations();

  test::WriteFile(dir / "a", "abc");
  char buf[3] = {'x', 'x', 'x'};
  io.Open(other, Path("a"), OpenMode::ReadWrite);
  EXPECT_EQ(other.Handle, kNoHandle);
  EXPECT_EQ(io.ReadSome(other, buf, 3), 0u);
  io.Write(other, "zz");
  io.Delete(Path("a"));
  io.CreateAnew(other, Path("b"));
  io.Replace(Path("a"), Path("c"));
  // A skipped exchange answers true, so true alone does not prove a swap: the held code has to be
  // looked at too.
  EXPECT_TRUE(io.Exchange(Path("a"), Path("b")));
  io.Flush(other);
  io.FlushDir(Path(""));
  EXPECT_FALSE(io.SameFile(other, Path("a")));
  EXPECT_EQ(io.Size(other), 0);
  EXPECT_EQ(faults.Operations(), seen);  // nothing reached the file system
  EXPECT_FALSE(test::Exists(dir / "b"));
  EXPECT_EQ(test::ReadFile(dir / "a"), "abc");

  EXPECT_EQ(io.FailedPath(), Path("nope"));
  EXPECT_EQ(io.TakeIoError(), kNotFound);  // the first code is the one kept
  EXPECT_EQ(io.TakeIoError(), 0);
  EXPECT_EQ(io.FailedPath(), "");
  io.Open(other, Path("a"), OpenMode::ReadWrite);
  EXPECT_EQ(io.Held(), 0);
  EXPECT_NE(other.Handle, kNoHandle);
  io.Release(other);
}

TEST_F(LatchFixture, ShortReadShortWriteAndNotOpen) {
  test::WriteFile(dir / "a", "abc");
  File f;
  io.Open(f, Path("a"), OpenMode::ReadWrite);
  char buf[8];
  // Asks for 8 bytes of a 3-byte file: the 3 are delivered, the other 5 are set to zero, and the
  // latch holds the short read.
  io.ReadExact(f, buf, 8);
  EXPECT_EQ(io.TakeIoError(), kShortRead);
  EXPECT_EQ(std::string(buf, 8), std::string("abc\0\0\0\0\0", 8));

  // Each write stores half of what it is given, and at last nothing.
  faults.FailAt(faults.Operations() + 1, kShortWrite, true);
  // Of the 8 bytes 4 are stored, then 2 of the remaining 4, then 1 of 2, then 0 of 1; the write
  // that makes no progress ends the loop with an error.
  io.Write(f, "12345678");
  EXPECT_EQ(io.TakeIoError(), kShortWrite);
  faults.FailAt(0, 0);

  File closed;
  io.Write(closed, "x");
  EXPECT_EQ(io.TakeIoError(), kFileNotOpen);
  io.Close(closed);
  EXPECT_EQ(io.TakeIoError(), kFileNotOpen);
  io.Release(f);
}

TEST_F(LatchFixture, AReadOfNothingBeforeTheEndIsAShortRead) {
  test::WriteFile(dir / "a", "abcdef");
  File f;
  io.Open(f, Path("a"), OpenMode::Read);
  char buf[4];
  EXPECT_EQ(io.ReadSome(f, buf, 4), 4u);
  // The double's kShortRead delivers no bytes, as an early end of data does.
  faults.FailNext(test::FileOp::Read, kShortRead);
  EXPECT_EQ(io.ReadSome(f, buf, 4), 0u);
  EXPECT_EQ(io.TakeIoError(), kShortRead);
  // The failed read did not move the position: 6 - 4 = 2 bytes are still to come. An empty read is
  // an error at position 4 but not at 6.
  EXPECT_EQ(io.ReadSome(f, buf, 4), 2u);
  EXPECT_EQ(io.ReadSome(f, buf, 4), 0u);  // the true end
  EXPECT_EQ(io.TakeIoError(), 0);
  io.Release(f);
}

TEST_F(LatchFixture, CreateAnewClearsATakenNameAndReportsWhatStopsIt) {
  File f;
  test::WriteFile(dir / "taken", "old");
  io.CreateAnew(f, Path("taken"));
  EXPECT_EQ(io.Held(), 0);
  io.Close(f);
  EXPECT_EQ(test::ReadFile(dir / "taken"), "");
  test::MakeDir(dir / "sub");
  io.CreateAnew(f, Path("sub"));
  EXPECT_NE(io.Held(), 0);
  EXPECT_EQ(io.FailedPath(), Path("sub"));
  static_cast<void>(io.TakeIoError());
}

TEST_F(LatchFixture, SystemCodesPassThrough) {
  test::WriteFile(dir / "a", "abc");
  File f;
  faults.FailNext(test::FileOp::Open, EMFILE);
  io.Open(f, Path("a"), OpenMode::Read);
  EXPECT_EQ(io.TakeIoError(), EMFILE);
  EXPECT_EQ(io.ErrorText(kShortRead), "short read");
  EXPECT_EQ(io.ErrorText(kShortWrite), "short write");
  EXPECT_EQ(io.ErrorText(kFileNotOpen), "file not open");
  EXPECT_EQ(io.ErrorText(kNotRegularFile), "not a regular file");
#ifndef _WIN32
  EXPECT_EQ(io.ErrorText(kNotFound), "No such file or directory");
  // The system's codes that share a number with the latch's old own codes
  // (ENETDOWN, ENETUNREACH, ECONNABORTED on Linux) stay the system's.
  for (int code : {ENETDOWN, ENETUNREACH, ECONNABORTED}) {
    faults.FailNext(test::FileOp::Open, code);
    io.Open(f, Path("a"), OpenMode::Read);
    EXPECT_EQ(io.Held(), code);
    // Taking the code also empties the latch; otherwise the Open of the next round would be
    // skipped.
    EXPECT_EQ(io.ErrorText(io.TakeIoError()), std::strerror(code));
  }
#endif
}

TEST_F(LatchFixture, ReleaseClosesWhatASkippedCloseLeftOpen) {
  test::WriteFile(dir / "a", "abc");
  File f;
  io.Open(f, Path("a"), OpenMode::Read);
  io.Fail(kShortRead);
  io.Close(f);  // skipped
  EXPECT_NE(f.Handle, kNoHandle);
  io.Release(f);
  EXPECT_EQ(f.Handle, kNoHandle);
  EXPECT_EQ(io.TakeIoError(), kShortRead);
}

}  // namespace
}  // namespace gate
