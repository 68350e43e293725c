// The gate takes no arguments: everything it needs is in gate.cfg and
// gate.usr beside the program file.
#include "driver/RunGate.h"
#include "platform/Native.h"

int main() {
  gate::NativeFileSystem files;
  gate::NativeClock clock;
  gate::NativeConsole console;
  gate::Platform platform{files, clock, console, gate::NativeProgramPath()};
  return gate::RunGate(platform);
}
