/*
 * Gathers text and file spans in one buffer, written out when a byte must go into it full, ahead
 * of a span too long for it, and by Finish. Making room holds back the newest byte, which is what
 * Last and DropLast work on. Finish has to be the final call, since destruction writes nothing.
 */
#include "gate/MessageWriter.h"

#include <algorithm>
#include <cstring>

namespace gate {

MessageWriter::MessageWriter(IoErrorLatch& io, File& in, std::string_view head, File& out)
    : io_(io), in_(in), head_(head), out_(out), buffer_(kCopyBufferSize) {}

void MessageWriter::MakeRoom() {
  if (held_ < kCopyBufferSize) return;
  // With 5500 bytes held, 5499 go out and the last moves to the front.
  io_.Write(out_, buffer_.data(), held_ - 1);
  buffer_[0] = buffer_[held_ - 1];
  held_ = 1;
}

void MessageWriter::Put(std::string_view bytes) {
  while (!bytes.empty()) {
    MakeRoom();
    const size_t n = std::min(bytes.size(), kCopyBufferSize - held_);
    std::memcpy(buffer_.data() + held_, bytes.data(), n);
    held_ += n;
    bytes.remove_prefix(n);
  }
}

void MessageWriter::CopySpan(int64_t from, int64_t to) {
  const int64_t in_head = std::min<int64_t>(to, static_cast<int64_t>(head_.size()));
  if (from < in_head) {
    Put(head_.substr(static_cast<size_t>(from), static_cast<size_t>(in_head - from)));
    from = in_head;
  }
  io_.Seek(in_, from);
  // A long span goes inside the system, all but its last byte, which comes
  // through the buffer so that it can still be taken back.
  if (to - from > static_cast<int64_t>(kCopyBufferSize)) {
    // Held bytes precede the span, so they go out before the direct copy; the span supplies a new
    // last byte.
    io_.Write(out_, buffer_.data(), held_);
    held_ = 0;
    if (io_.CopyRange(in_, out_, to - 1 - from)) {
      from = to - 1;
    } else {
      io_.Seek(in_, from);
    }
  }
  while (from < to && io_.Held() == 0) {
    MakeRoom();
    const size_t n = static_cast<size_t>(std::min<int64_t>(to - from, kCopyBufferSize - held_));
    io_.ReadExact(in_, buffer_.data() + held_, n);
    held_ += n;
    from += static_cast<int64_t>(n);
  }
}

int MessageWriter::Last() const { return held_ == 0 ? -1 : buffer_[held_ - 1]; }

void MessageWriter::DropLast() {
  if (held_ > 0) --held_;
}

void MessageWriter::Finish() {
  io_.Write(out_, buffer_.data(), held_);
  held_ = 0;
}

}  // namespace gate
