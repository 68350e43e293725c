#pragma once
#include <string>

#include "gate/GateContext.h"

namespace gate {

// Handles one message file: judges it, journals and rewrites it when it
// passes the gate, and otherwise leaves it as it is. When the handling ends
// every file it opened is released and the latch is empty; a message that
// passed but was not gated gets one line on standard error saying why and
// where it now is. True when the message got a failure line: an operation on
// it failed, or it could not be opened or read for another reason than
// being read-only, gone or too short. Left for the next run is no failure.
[[nodiscard]] bool ProcessMessage(GateContext& ctx, const std::string& path);

}  // namespace gate
