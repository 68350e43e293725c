#pragma once
// The primitives with which a message is rebuilt in one copy: the spans of
// the judged message that stay are copied from job.WorkFile to job.OutFile
// through the job's one CopyBuffer, with new text put in between. None
// reports anything itself; failures are left in the latch.

#include <cstdint>
#include <string>
#include <string_view>

#include "message/MessageJob.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// s and a CR, cut together to 255 characters: a line as it goes into a
// message.
std::string LineText(std::string_view s);

// Writes to job.OutFile through job.CopyBuffer, a buffer at a time. The
// last byte put stays in the buffer until Finish, so that it can still be
// taken back.
class MessageWriter {
 public:
  MessageWriter(MessageJob& job, IoErrorLatch& io);
  void Put(std::string_view bytes);
  // Copies the bytes [from, to) of the judged message: those in job.Head
  // from memory, the rest read from job.WorkFile. Fewer bytes than that
  // is a short read.
  void CopySpan(int64_t from, int64_t to);
  // The last byte put, or -1 when nothing has been put.
  int Last() const;
  void DropLast();
  // Writes what the buffer holds.
  void Finish();

 private:
  // Room for at least one more byte, writing out all but the last byte.
  void MakeRoom();

  MessageJob& job_;
  IoErrorLatch& io_;
  uint8_t* buffer_;
  size_t held_ = 0;
};

}  // namespace gate
