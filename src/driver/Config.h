#pragma once
#include <string>
#include <vector>

#include "gate/GateConfig.h"
#include "platform/Host.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// Reads HomeDir + "gate.cfg" into `config` (HomeDir already set). True when
// ADDRESS, FIDOGATE, MYFIDOADDRESS and NETMAIL were all found; otherwise the
// missing keys and "Error in gate.cfg" have been written to the console.
// What the reading of gate.cfg or gate.usr found that a sysop should fix.
struct FileReport {
  std::vector<std::string> Problems;  // a line each, naming the file and the line
  bool Unreadable = false;            // the file could not be opened
};

// With a report: a file that cannot be read, a value that was not taken, a
// NETMAIL value with a control byte or with more words after it.
[[nodiscard]] bool LoadConfig(GateConfig& config, IoErrorLatch& io, Console& console,
                              FileReport* report = nullptr);

}  // namespace gate
