#pragma once
#include <cstdint>
#include <string>

#include "gate/GateContext.h"
#include "gate/Judgement.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// The Via line that closes a rewritten message, with its CR.
[[nodiscard]] std::string ViaText(const std::string& address_text, const LocalDateTime& now);

// The attribute word of a rewritten message: Kill/Sent, In-Transit and
// Local set, Sent cleared, every other bit as it was. A re-addressed
// message is this system's to send on, however it arrived.
[[nodiscard]] uint16_t RewrittenAttribute(uint16_t attribute);

// Rebuilds the message at `path` (open as `message`, and judged as
// `judged` says) with its new addressing, and journals the tests passed.
// The rebuilt message is made in a fresh HomeDir + "gatetmp.tmp", in one
// copy from the open file, and put on the disk; if the message has not
// been written to meanwhile, its journal entries are written and put on
// the disk, and the scratch file then takes the message's name in one step.
// The message never leaves its name: after any failure or power cut it is
// there as found or rebuilt, and the scratch file holds nothing that is
// needed. The outcome says where the message is, and the first failure.
[[nodiscard]] Outcome RewriteMessage(GateContext& ctx, const std::string& path, File& message,
                                     const Judgement& judged);

}  // namespace gate
