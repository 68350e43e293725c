#pragma once
#include <string>

#include "gate/GateContext.h"
#include "message/MessageJob.h"

namespace gate {

// The Via line that closes a rewritten message, with its CR.
[[nodiscard]] std::string ViaText(const std::string& address_text, const LocalDateTime& now);

// The attribute word of a rewritten message: Kill/Sent, In-Transit and
// Local set, Sent cleared, every other bit as it was. A re-addressed
// message is this system's to send on, however it arrived.
[[nodiscard]] uint16_t RewrittenAttribute(uint16_t attribute);

// Rebuilds the message at `path` (open as job.WorkFile, and judged as
// job.Head and its AddressingLines show) with the job's new addressing.
// A fresh HomeDir + "gatetmp.tmp" is made first; the message is then moved
// to HomeDir + "gate.tmp", where it stays exactly as it was found, and is
// copied once into the scratch file with its new header, new addressing
// lines and Via line. The scratch file goes to the disk, then under the
// message's name, and only once that name is on the disk is gate.tmp
// deleted. After any failure or power cut the message is unchanged under
// its name, whole and unaltered in gate.tmp, or complete under its name.
void RewriteMessage(MessageJob& job, const std::string& path, GateContext& ctx);

}  // namespace gate
