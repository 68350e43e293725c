#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Host.h"

namespace gate {

// The services one run works with.
struct Platform {
  FileSystem& Files;
  gate::Clock& Clock;
  gate::Console& Console;
  std::string ProgramPath;  // in the gate's path form, "\" as separator
  std::vector<std::string> Args = {};  // the arguments after the program's name
  // How many messages share one commit (at most 64): tests run with 1 too.
  size_t BatchLimit = 64;
};

// The whole run; returns its exit code (driver/ExitCodes.h).
[[nodiscard]] int RunGate(Platform& platform);

}  // namespace gate
