/*
 * Builds the output message as a stream whose newest byte can still be inspected and withdrawn.
 * New text and copied spans are appended in call order through one buffer, which is written out
 * when room is needed. Finish has to come last, or the bytes still buffered never reach OutFile.
 */
#include "message/Splice.h"

#include <algorithm>
#include <cstring>

#include "message/Text.h"

namespace gate {

std::string LineText(std::string_view s) { return CutText(std::string(s) + '\r'); }

MessageWriter::MessageWriter(MessageJob& job, IoErrorLatch& io) : job_(job), io_(io) {
  job.CopyBuffer.resize(kCopyBufferSize);
  buffer_ = job.CopyBuffer.data();
}

void MessageWriter::MakeRoom() {
  if (held_ < kCopyBufferSize) return;
  // With 5500 bytes held, 5499 are written and the last moves to index 0, leaving room for 5499.
  io_.Write(job_.OutFile, buffer_, held_ - 1);
  buffer_[0] = buffer_[held_ - 1];
  held_ = 1;
}

void MessageWriter::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    MakeRoom();
    const size_t n = std::min(bytes.size(), kCopyBufferSize - held_);
    std::memcpy(buffer_ + held_, bytes.data(), n);
    held_ += n;
    bytes.remove_prefix(n);
  }
}

void MessageWriter::CopySpan(int64_t from, int64_t to) {
  const int64_t in_head = std::min<int64_t>(to, static_cast<int64_t>(job_.Head.size()));
  if (from < in_head) {
    Put(std::string_view(job_.Head).substr(static_cast<size_t>(from),
                                           static_cast<size_t>(in_head - from)));
    from = in_head;
  }
  io_.Seek(job_.WorkFile, from);
  // A long span goes inside the system, all but its last byte, which comes
  // through the buffer so that it can still be taken back.
  if (to - from > static_cast<int64_t>(kCopyBufferSize) && io_.Held() == 0) {
    // The buffered bytes come before the span, so they must be written before the system copies
    // straight to OutFile.
    io_.Write(job_.OutFile, buffer_, held_);
    held_ = 0;
    if (io_.CopyRange(job_.WorkFile, job_.OutFile, to - 1 - from)) {
      from = to - 1;
    } else {
      io_.Seek(job_.WorkFile, from);
    }
  }
  // After a range copy one byte is left to read, which gives Last and DropLast a byte again.
  while (from < to && io_.Held() == 0) {
    MakeRoom();
    const size_t n = static_cast<size_t>(std::min<int64_t>(to - from, kCopyBufferSize - held_));
    io_.ReadExact(job_.WorkFile, buffer_ + held_, n);
    held_ += n;
    from += static_cast<int64_t>(n);
  }
}

int MessageWriter::Last() const { return held_ == 0 ? -1 : buffer_[held_ - 1]; }

void MessageWriter::DropLast() {
  // A single byte is sure to be there after a Put; a second call may find the buffer empty.
  if (held_ > 0) --held_;
}

void MessageWriter::Finish() {
  io_.Write(job_.OutFile, buffer_, held_);
  held_ = 0;
}

}  // namespace gate
