#pragma once
// The one copy with which a message is rebuilt: the spans of the judged
// message that stay are copied into the scratch file through one 5500-byte
// buffer, with new text put in between. None reports anything itself;
// failures are left in the latch.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/IoErrorLatch.h"

namespace gate {

constexpr size_t kCopyBufferSize = 5500;

// Writes to `out` through its buffer, a buffer at a time. The last byte put
// stays in the buffer until Finish, so that it can still be taken back.
class MessageWriter {
 public:
  // `in` is the judged message, `head` its first bytes as they were read.
  MessageWriter(IoErrorLatch& io, File& in, std::string_view head, File& out);
  void Put(std::string_view bytes);
  // Copies the bytes [from, to) of the judged message: those in `head` from
  // memory, the rest read from `in`. Fewer bytes than that is a short read.
  void CopySpan(int64_t from, int64_t to);
  // The last byte put, or -1 when nothing has been put.
  int Last() const;
  void DropLast();
  // Writes what the buffer holds.
  void Finish();

 private:
  // Room for at least one more byte, writing out all but the last byte.
  void MakeRoom();

  IoErrorLatch& io_;
  File& in_;
  std::string_view head_;
  File& out_;
  std::vector<uint8_t> buffer_;
  size_t held_ = 0;
};

}  // namespace gate
