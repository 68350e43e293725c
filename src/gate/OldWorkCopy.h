#pragma once
#include <string>

#include "platform/IoErrorLatch.h"

namespace gate {

// The working copy of an earlier version of the gate, which moved messages
// out of the netmail folder, may be the only copy of a message. It blocks
// nothing now and is never touched; this is the line that says it is in
// `home`, with what it holds, or "" when there is none. The latch is left
// empty.
[[nodiscard]] std::string OldWorkCopyLine(IoErrorLatch& io, const std::string& home, bool utf8);

}  // namespace gate
