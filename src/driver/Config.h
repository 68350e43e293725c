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
// What a sysop should fix goes into `problems`, a line each, naming the
// file and the line: a file that cannot be read, a value that was not
// taken, a NETMAIL value with a control byte or with more words after it.
[[nodiscard]] bool LoadConfig(GateConfig& config, IoErrorLatch& io, Console& console,
                              std::vector<std::string>* problems = nullptr);

}  // namespace gate
