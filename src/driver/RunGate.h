#pragma once
#include <string>

#include "platform/FileSystem.h"
#include "platform/Host.h"

namespace gate {

// The services one run works with.
struct Platform {
  FileSystem& Files;
  gate::Clock& Clock;
  gate::Console& Console;
  std::string ProgramPath;  // in the gate's path form, "\" as separator
};

// The whole run; returns the exit code: 0, or 5 for an incomplete gate.cfg.
[[nodiscard]] int RunGate(Platform& platform);

}  // namespace gate
