// The gate takes no arguments but a request for help or its version:
// everything it needs is in gate.cfg and gate.usr beside the program file,
// or beside the link to it that it was started by.
#include "driver/RunGate.h"
#include "platform/Native.h"

int main(int argc, char** argv) {
  gate::NativeFileSystem files;
  gate::NativeClock clock;
  gate::NativeConsole console;
  gate::Platform platform{files, clock, console, gate::NativeProgramPath(argc > 0 ? argv[0] : nullptr),
                          std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)};
  return gate::RunGate(platform);
}
