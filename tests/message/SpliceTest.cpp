/*
 * Checks the removal of byte ranges from gate.tmp and the writing of text to the output file. A
 * cut copies what is to stay into gatetmp.tmp, which then replaces gate.tmp, so a failure on the
 * way leaves the old file whole. The fixture puts a fault-injecting file system between the error
 * latch and the real one; the tests use it to count reads and writes and to make single operations
 * fail.
 */
#include "message/Splice.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

struct SpliceFixture : ::testing::Test {
  // The order of the members matters: files takes posix and io takes files, so each must be built
  // before the one that uses it.
  test::TempDir dir;
  NativeFileSystem posix;
  test::FaultFileSystem files{posix};
  IoErrorLatch io{files};
  MessageJob job;
  std::string Home() { return test::GatePath(dir.Path()) + "\\"; }

  // Besides returning the new content, this checks that a successful cut leaves no error, no
  // scratch file and no open handle in the job, which the next cut uses again.
  Bytes Cut(const Bytes& data, int64_t position, int64_t length) {
    test::WriteFile(dir / "gate.tmp", data);
    CutRange(job, io, Home(), position, length);
    EXPECT_EQ(io.TakeIoError(), 0);
    EXPECT_FALSE(test::Exists(dir / "gatetmp.tmp"));
    EXPECT_EQ(job.WorkFile.Handle, kNoHandle);
    EXPECT_EQ(job.OutFile.Handle, kNoHandle);
    return test::ReadFile(dir / "gate.tmp");
  }
};

TEST_F(SpliceFixture, CutRangeRemovesExactlyTheRange) {
  const Bytes header(190, 'H');
  EXPECT_EQ(Cut(header + "line1\rline2\r", 190, 6), header + "line2\r");
  EXPECT_EQ(Cut(header + "line1\rline2\r", 196, 6), header + "line1\r");
  EXPECT_EQ(Cut(header + "line1\r", 190, 0), header + "line1\r");
  const Bytes big(12000, 'k');
  EXPECT_EQ(Cut(header + big + "XXXXXX" + "tail", 190 + 12000, 6), header + big + "tail");
}

TEST_F(SpliceFixture, CopiesGoThroughTheBufferInPieces) {
  const Bytes header(190, 'H');
  test::WriteFile(dir / "gate.tmp", header + Bytes(12000, 'k') + "XXXXXXtail");
  // The count of operations so far is the index in the log at which those of this cut begin.
  int before = files.Operations();
  CutRange(job, io, Home(), 190 + 12000, 6);
  int reads = 0, writes = 0;
  for (size_t i = static_cast<size_t>(before); i < files.Log().size(); ++i) {
    reads += files.Log()[i].rfind("read ", 0) == 0;
    writes += files.Log()[i].rfind("write ", 0) == 0;
  }
  EXPECT_EQ(reads, 4);   // 5500 + 5500 + 1190 before the range, then the tail
  EXPECT_EQ(writes, 4);
  EXPECT_EQ(job.CopyBuffer.size(), kCopyBufferSize);
}

TEST_F(SpliceFixture, CutSeveralRangesInOneCopy) {
  test::WriteFile(dir / "gate.tmp", Bytes(190, 'H') + "aXXbYYYc");
  // Both positions count in the uncut file: YYY is at 194 there, although it would be at 192 once
  // XX is gone.
  CutRanges(job, io, Home(), {{true, 191, 2}, {true, 194, 3}});
  EXPECT_EQ(test::ReadFile(dir / "gate.tmp"), Bytes(190, 'H') + "abc");
}

TEST_F(SpliceFixture, LeftoverScratchFileIsEmptiedAndGone) {
  // The leftover is far longer than the 191 bytes of the result, so a scratch file that was not
  // emptied first would leave a tail of 'z'.
  test::WriteFile(dir / "gatetmp.tmp", Bytes(50000, 'z'));
  EXPECT_EQ(Cut(Bytes(190, 'H') + "ab", 190, 1), Bytes(190, 'H') + "b");
}

TEST_F(SpliceFixture, AFailedCutLeavesGateTmpWhole) {
  const Bytes data = Bytes(190, 'H') + "line1\rline2\r";
  // One failure for each stage: making the scratch file, reading, writing, and putting it in place
  // of gate.tmp.
  for (FileOp op : {FileOp::Create, FileOp::Read, FileOp::Write, FileOp::RenameReplace}) {
    test::WriteFile(dir / "gate.tmp", data);
    files.FailNext(op, EIO);
    CutRange(job, io, Home(), 190, 6);
    EXPECT_EQ(io.TakeIoError(), EIO) << FileOpName(op);
    EXPECT_EQ(test::ReadFile(dir / "gate.tmp"), data) << FileOpName(op);
    // A failed cut may leave files open, and the next pass uses the same job.
    io.Release(job.WorkFile);
    io.Release(job.OutFile);
  }
}

// WriteText adds nothing, so an empty text leaves no trace, while an empty line still writes its
// CR. "ab" and "cd" join into one line, since only WriteLine ends it.
TEST_F(SpliceFixture, WriteTextAndWriteLine) {
  io.Create(job.OutFile, test::GatePath(dir / "out"));
  WriteText(job, io, "");
  WriteLine(job, io, "");
  WriteText(job, io, "ab");
  WriteLine(job, io, "cd");
  WriteLine(job, io, Bytes(255, 'x'));  // no room for the CR
  io.Close(job.OutFile);
  EXPECT_EQ(io.TakeIoError(), 0);
  EXPECT_EQ(test::ReadFile(dir / "out"), "\rabcd\r" + Bytes(255, 'x'));
}

}  // namespace
}  // namespace gate
