#pragma once
// The node around the gate, as gatecheck sees it: the tosser's prefs and
// the mailer's settings must agree with gate.cfg and with each other, or
// gated mail is routed on, lost, or sits in the outbound for ever while
// every tool says OK.

#include <functional>
#include <string>
#include <vector>

#include "gate/GateConfig.h"
#include "platform/IoErrorLatch.h"

namespace gate {

struct NodeFiles {
  std::string CrashmailPrefs;  // native paths; empty when not to be checked
  std::string BinkdConfig;
  std::string CycleSettings;   // /etc/default/netmail-gate; empty: the cycle's defaults
};

// The links the cycle polls as its settings file gives them (the last
// NETMAIL_LINKS assignment that is no comment), or its own default.
[[nodiscard]] std::vector<std::string> CycleLinks(IoErrorLatch& io, const std::string& settings);

// Reads both files and says each mismatch through `problem`, as a line
// naming the file (and the line) and the fix.
void CheckNode(IoErrorLatch& io, const GateConfig& config, const NodeFiles& files, bool utf8,
               const std::function<void(const std::string&)>& problem);

}  // namespace gate
