#pragma once
// File primitives with which a message is rebuilt: copying from the job's
// WorkFile to its OutFile through the one CopyBuffer, writing text and
// lines, and cutting byte ranges out of the working copy. None reports
// anything itself; failures are left in the latch.

#include <string>
#include <string_view>
#include <vector>

#include "message/MessageJob.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// The job's CopyBuffer of 5500 bytes, obtained on first use.
uint8_t* ObtainCopyBuffer(MessageJob& job);

// Writes the characters of s (at most 255) to OutFile, with no line end.
void WriteText(MessageJob& job, IoErrorLatch& io, std::string_view s);
// s and a CR, cut together to 255 characters: a line as it goes into a
// message.
std::string LineText(std::string_view s);
// Writes LineText(s).
void WriteLine(MessageJob& job, IoErrorLatch& io, std::string_view s);
// Copies exactly `count` bytes from WorkFile to OutFile.
void CopyBytes(MessageJob& job, IoErrorLatch& io, int64_t count);
// Copies WorkFile from its position to its end. Returns the last byte
// copied, or -1 when nothing was copied.
int CopyToEnd(MessageJob& job, IoErrorLatch& io);

// Removes the given ranges (ascending, not overlapping, each within the
// file) from home_dir + "gate.tmp" in one copy through home_dir +
// "gatetmp.tmp", which then replaces gate.tmp in one rename: whatever fails,
// gate.tmp holds the whole working copy, before or after the cut. The copy
// keeps the working copy's permissions. Leaves WorkFile and OutFile closed.
void CutRanges(MessageJob& job, IoErrorLatch& io, const std::string& home_dir,
               const std::vector<KludgeRange>& ranges);
void CutRange(MessageJob& job, IoErrorLatch& io, const std::string& home_dir,
              int64_t position, int64_t length);

}  // namespace gate
