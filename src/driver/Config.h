#pragma once
#include "gate/GateConfig.h"
#include "platform/Host.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// Reads HomeDir + "gate.cfg" into `config` (HomeDir already set). True when
// ADDRESS, FIDOGATE, MYFIDOADDRESS and NETMAIL were all found; otherwise the
// missing keys and "Error in gate.cfg" have been written to the console.
[[nodiscard]] bool LoadConfig(GateConfig& config, IoErrorLatch& io, Console& console);

}  // namespace gate
