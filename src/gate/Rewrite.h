#pragma once
#include <string>

#include "gate/GateContext.h"
#include "message/MessageJob.h"

namespace gate {

// The Via line that closes a rewritten message, with its CR.
std::string ViaText(const std::string& address_text, const LocalDateTime& now);

// Rebuilds the message at `path` (open as job.WorkFile) with the job's new
// addressing lines. The message goes to HomeDir + "gate.tmp", loses its
// addressing lines there, is rebuilt in full as HomeDir + "gatetmp.tmp" and
// only then moved back under its own name, so that after any failure it is
// unchanged, whole in gate.tmp, or complete under its name.
void RewriteMessage(MessageJob& job, const std::string& path, GateContext& ctx);

}  // namespace gate
