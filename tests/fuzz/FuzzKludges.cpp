// A message body from the fuzz input: the ranges found are whole addressing
// lines of the top block, in order, and the result follows the INTL text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "message/Kludges.h"
#include "support/MemoryFileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string message =
      std::string(190, '\0') + std::string(reinterpret_cast<const char*>(data), size);
  gate::test::MemoryFileSystem files;
  files.AddFile("1.MSG", message);
  gate::IoErrorLatch io(files);
  gate::MessageJob job;
  io.Open(job.WorkFile, "1.MSG", gate::OpenMode::ReadWrite);
  const bool result = gate::ScanKludges(job, io);
  if (io.TakeIoError() != 0) std::abort();
  if (result != !job.IntlText.empty()) std::abort();
  if (!result && (job.KludgeDest || job.KludgeOrig)) std::abort();
  int64_t end = 190;
  for (const gate::KludgeRange& r : job.AddressingLines) {
    if (r.Position < end || r.Length < 6) std::abort();
    if (r.Position + r.Length > static_cast<int64_t>(message.size())) std::abort();
    // Each range is a run of whole lines, each an INTL, FMPT or TOPT line.
    std::string lines = message.substr(static_cast<size_t>(r.Position), static_cast<size_t>(r.Length));
    if (lines.back() != '\r') std::abort();
    size_t at = 0;
    while (at < lines.size()) {
      size_t cr = lines.find('\r', at);
      std::string keyword = lines.substr(at, 5);
      if (keyword != "\x01INTL" && keyword != "\x01" "FMPT" && keyword != "\x01TOPT") std::abort();
      at = cr + 1;
    }
    end = r.Position + r.Length;
  }
  for (const gate::KludgeRange& k : job.Kludges) {
    if (k.Found && (k.Position < 190 || k.Length < 6)) std::abort();
  }
  io.Release(job.WorkFile);
  return 0;
}
