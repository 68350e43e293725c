// gate.cfg from the fuzz input: any bytes must give a complete record or
// the missing-key lines, and nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/Config.h"
#include "support/MemoryFileSystem.h"
#include "support/TestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gate::test::MemoryFileSystem files;
  files.AddDir("C:\\GATE");
  files.AddFile("C:\\GATE\\gate.cfg", std::string(reinterpret_cast<const char*>(data), size));
  gate::IoErrorLatch io(files);
  gate::test::RecordingConsole console;
  gate::GateConfig config;
  config.HomeDir = "C:\\GATE\\";
  const bool complete = gate::LoadConfig(config, io, console);
  if (complete != console.Out.empty()) std::abort();
  if (complete && (config.NetMailDir.empty() || config.NetMailDir.back() != '\\')) std::abort();
  if (config.OwnAddressText.size() > 255 || config.MyFidoAddressText.size() > 255) std::abort();
  if (files.OpenHandles() != 0) std::abort();
  return 0;
}
