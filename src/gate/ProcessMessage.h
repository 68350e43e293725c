#pragma once
#include <string>

#include "gate/GateContext.h"

namespace gate {

// Handles one message file: judges it, journals and rewrites it when it
// passes the gate, and otherwise leaves it as it is. When the handling ends
// every file it opened is released and the latch is empty; a message that
// passed but was not gated gets one line on standard error saying why and
// where it now is.
void ProcessMessage(GateContext& ctx, const std::string& path);

}  // namespace gate
