// Prints stored messages in readable form: the header fields the gate reads
// and writes, the attribute bits by name, the INTL, FMPT and TOPT lines as
// the gate reads them, then the body with control bytes shown as ^A, CR as
// "\r" and lines broken after each CR. Nothing from a message reaches the
// terminal raw.
#include <cstdio>
#include <cstring>

#include "Dump.h"
#include "gate/ProgramName.h"
#include "platform/Native.h"

int main(int argc, char** argv) {
  gate::ShowOptions options;
  int first = 1;
  if (argc >= 2 && std::strcmp(argv[1], "--escape-8bit") == 0) {
    options.Escape8Bit = true;
    first = 2;
  }
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: msgdump [--escape-8bit] FILE.MSG...\n"
                "Shows stored messages as the gate reads them; changes nothing.\n");
    return 0;
  }
  if (argc >= 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::printf("msgdump, for %s\n", gate::kProgramName);
    return 0;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: msgdump [--escape-8bit] FILE.MSG...\n");
    return 2;
  }
  gate::NativeConsole console;
  options.Utf8 = console.Utf8();
  gate::NativeFileSystem files;
  gate::IoErrorLatch io(files);
  int status = 0;
  for (int i = first; i < argc; ++i) status |= gate::DumpMessage(io, argv[i], options);
  return status;
}
