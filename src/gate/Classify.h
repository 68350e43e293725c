#pragma once
#include <string>

#include "gate/GateContext.h"
#include "gate/Judgement.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// Judges the message at `path` and only decides: it opens the message as
// `message` (which stays open for the rewrite), reads it, and returns what
// it found and decided. It writes nothing anywhere. A failed open or read
// is left in the latch.
[[nodiscard]] Judgement Classify(GateContext& ctx, const std::string& path, File& message);

}  // namespace gate
