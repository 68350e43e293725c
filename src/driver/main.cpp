// The gate takes no arguments but a request for help or its version:
// everything it needs is in gate.cfg and gate.usr beside the program file.
#include "driver/RunGate.h"
#include "platform/Native.h"

int main(int argc, char** argv) {
  gate::NativeFileSystem files;
  gate::NativeClock clock;
  gate::NativeConsole console;
  gate::Platform platform{files, clock, console, gate::NativeProgramPath(),
                          std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)};
  return gate::RunGate(platform);
}
