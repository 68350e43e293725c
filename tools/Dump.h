#pragma once
// A stored message in readable form, as msgdump and gatecheck show it.
#include <string>

#include "platform/IoErrorLatch.h"

namespace gate {

// Prints the message at `native` (a path as the system writes it), each
// line after `indent`. 0 when it was shown; 1, with a line on stderr, when
// it could not be read.
int DumpMessage(IoErrorLatch& io, const std::string& native, const std::string& indent = "");

}  // namespace gate
