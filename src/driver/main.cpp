// The gate takes no arguments: everything it needs is in gate.cfg and
// gate.usr beside the program file.
#include "driver/RunGate.h"
#include "platform/Posix.h"

int main() {
  gate::PosixFileSystem files;
  gate::PosixClock clock;
  gate::PosixConsole console;
  gate::Platform platform{files, clock, console, gate::PosixProgramPath()};
  return gate::RunGate(platform);
}
