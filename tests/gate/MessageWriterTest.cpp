#include "gate/MessageWriter.h"

#include <gtest/gtest.h>

#include "message/Text.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

struct WriterFixture : ::testing::Test {
  test::TempDir dir;
  NativeFileSystem native;
  test::FaultFileSystem files{native};
  IoErrorLatch io{files};
  File in, out;
  Bytes head;

  // `data` as the judged message, of which the first `head` bytes were
  // read when it was judged; the output goes to "out".
  void Judged(const Bytes& data, size_t head_size) {
    test::WriteFile(dir / "in", data);
    io.Open(in, test::GatePath(dir / "in"), OpenMode::Read);
    this->head = data.substr(0, head_size);
    io.CreateAnew(out, test::GatePath(dir / "out"));
  }
  Bytes Out() {
    io.Close(out);
    io.Close(in);
    return test::ReadFile(dir / "out");
  }
  int Count(int from, const char* op) const {
    int n = 0;
    for (size_t i = static_cast<size_t>(from); i < files.Log().size(); ++i)
      n += files.Log()[i].rfind(op, 0) == 0;
    return n;
  }
};

TEST_F(WriterFixture, SpansComeFromTheHeadAndThenFromTheFile) {
  Bytes data;
  for (int i = 0; i < 20000; ++i) data += static_cast<char>('a' + i % 26);
  Judged(data, 4096);
  MessageWriter writer(io, in, head, out);
  writer.Put("<");
  writer.CopySpan(10, 20);        // in the head
  writer.CopySpan(4000, 4200);    // across its end
  writer.CopySpan(5000, 19000);   // in the file, several buffers long
  writer.Put(">");
  writer.Finish();
  EXPECT_EQ(Out(), "<" + data.substr(10, 10) + data.substr(4000, 200) + data.substr(5000, 14000) + ">");
  EXPECT_EQ(io.TakeIoError(), 0);
}

TEST_F(WriterFixture, ALongSpanIsCopiedInsideTheSystemButItsLastByte) {
  const Bytes data = Bytes(190, 'H') + Bytes(12000, 'k');
  Judged(data, 190);
  const int before = files.Operations();
  MessageWriter writer(io, in, head, out);
  writer.CopySpan(0, 12190);
  EXPECT_EQ(writer.Last(), 'k');  // still in the buffer
  writer.Finish();
  // Whether this system copies inside itself: ask it once more.
  size_t copied = 0;
  if (native.CopyRange(in.Handle, 0, out.Handle, 0, 0, &copied) ==
      kNotSupported) {
    io.Release(in);
    io.Release(out);
    GTEST_SKIP() << "no copy inside this system";
  }
  EXPECT_EQ(Count(before, "copy-range "), 1);
  EXPECT_EQ(Count(before, "read "), 1);   // the last byte
  EXPECT_EQ(Count(before, "write "), 2);  // the header from the head, then that byte
  EXPECT_EQ(Out(), data);
}

TEST_F(WriterFixture, WithoutCopyInsideTheSystemEverythingGoesThroughTheOneBuffer) {
  Judged(Bytes(190, 'H') + Bytes(12000, 'k'), 190);
  files.FailNext(test::FileOp::CopyRange, kNotSupported);
  const int before = files.Operations();
  MessageWriter writer(io, in, head, out);
  writer.CopySpan(0, 12190);
  writer.Finish();
  // The header from the head goes out first; then 12000 bytes through 5500:
  // three pieces each way.
  EXPECT_EQ(Count(before, "read "), 3);
  EXPECT_EQ(Count(before, "write "), 4);
  EXPECT_EQ(io.TakeIoError(), 0);
  EXPECT_EQ(Out(), Bytes(190, 'H') + Bytes(12000, 'k'));
}

TEST_F(WriterFixture, TheLastByteCanBeTakenBackAfterTheBufferFilled) {
  Judged(Bytes(11000, 'x') + '\0', 0);
  MessageWriter writer(io, in, head, out);
  EXPECT_EQ(writer.Last(), -1);
  writer.CopySpan(0, 11001);
  EXPECT_EQ(writer.Last(), 0);
  writer.DropLast();
  writer.Put("V");
  writer.Finish();
  EXPECT_EQ(Out(), Bytes(11000, 'x') + "V");
}

TEST_F(WriterFixture, ASpanBeyondTheEndIsAShortRead) {
  Judged(Bytes(300, 'x'), 200);
  MessageWriter writer(io, in, head, out);
  writer.CopySpan(250, 400);
  writer.Finish();
  EXPECT_EQ(io.TakeIoError(), kShortRead);
  io.Release(out);
  io.Release(in);
}

TEST(LineText, EndsWithCrWithinTheLimit) {
  EXPECT_EQ(LineText(""), "\r");
  EXPECT_EQ(LineText("cd"), "cd\r");
  EXPECT_EQ(LineText(Bytes(255, 'x')), Bytes(255, 'x'));  // no room for the CR
}

}  // namespace
}  // namespace gate
