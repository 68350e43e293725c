// Prints stored messages in readable form: the header fields the gate reads
// and writes, the attribute bits by name, the INTL, FMPT and TOPT lines as
// the gate reads them, then the body with control bytes shown as ^A, CR as
// "\r" and lines broken after each CR.
#include <cstdio>

#include "Dump.h"
#include "platform/Native.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: msgdump FILE.MSG...\n");
    return 2;
  }
  gate::NativeFileSystem files;
  gate::IoErrorLatch io(files);
  int status = 0;
  for (int i = 1; i < argc; ++i) status |= gate::DumpMessage(io, argv[i]);
  return status;
}
