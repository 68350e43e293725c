#include "message/Splice.h"

#include <algorithm>

#include "message/Text.h"

namespace gate {

uint8_t* ObtainCopyBuffer(MessageJob& job) {
  if (job.CopyBuffer.size() < kCopyBufferSize) job.CopyBuffer.resize(kCopyBufferSize);
  return job.CopyBuffer.data();
}

void WriteText(MessageJob& job, IoErrorLatch& io, std::string_view s) {
  s = s.substr(0, kMaxText);
  io.Write(job.OutFile, s.data(), s.size());
}

std::string LineText(std::string_view s) { return CutText(std::string(s) + '\r'); }

void WriteLine(MessageJob& job, IoErrorLatch& io, std::string_view s) {
  io.Write(job.OutFile, LineText(s));
}

void CopyBytes(MessageJob& job, IoErrorLatch& io, int64_t count) {
  uint8_t* buffer = ObtainCopyBuffer(job);
  while (count > 0 && io.Held() == 0) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(count, kCopyBufferSize));
    io.ReadExact(job.WorkFile, buffer, piece);
    io.Write(job.OutFile, buffer, piece);
    count -= static_cast<int64_t>(piece);
  }
}

namespace {

// Copies WorkFile from its position up to `size`, its known size.
int CopyRest(MessageJob& job, IoErrorLatch& io, int64_t size) {
  uint8_t* buffer = ObtainCopyBuffer(job);
  int last = -1;
  while (io.Position(job.WorkFile) < size) {
    int64_t left = size - io.Position(job.WorkFile);
    size_t got = io.ReadSome(job.WorkFile, buffer,
                             static_cast<size_t>(std::min<int64_t>(left, kCopyBufferSize)));
    if (got == 0) break;  // the file shrank, or a read failed
    io.Write(job.OutFile, buffer, got);
    last = buffer[got - 1];
  }
  return last;
}

}  // namespace

int CopyToEnd(MessageJob& job, IoErrorLatch& io) {
  return CopyRest(job, io, io.Size(job.WorkFile));
}

void CutRanges(MessageJob& job, IoErrorLatch& io, const std::string& home_dir,
               const std::vector<KludgeRange>& ranges) {
  const std::string work = home_dir + "gate.tmp";
  const std::string scratch = home_dir + "gatetmp.tmp";
  io.Open(job.WorkFile, work, OpenMode::ReadWrite);
  io.Create(job.OutFile, scratch);
  const int64_t size = io.Size(job.WorkFile);
  for (const KludgeRange& range : ranges) {
    CopyBytes(job, io, range.Position - io.Position(job.WorkFile));
    // The range is dropped by stepping over it; it must lie within the file
    // as an exact read of it would.
    if (range.Position + range.Length > size) io.Fail(kShortRead);
    io.Seek(job.WorkFile, range.Position + range.Length);
  }
  CopyRest(job, io, size);
  io.CopyAttributes(job.WorkFile, job.OutFile);
  io.Close(job.OutFile);
  io.Close(job.WorkFile);
  io.RenameReplace(scratch, work);
  job.WorkFile.Path = work;
  job.OutFile.Path = work;
}

void CutRange(MessageJob& job, IoErrorLatch& io, const std::string& home_dir,
              int64_t position, int64_t length) {
  CutRanges(job, io, home_dir, {KludgeRange{true, position, length}});
}

}  // namespace gate
