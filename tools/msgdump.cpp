// Prints stored messages in readable form: the header fields the gate reads
// and writes, the attribute bits by name, the INTL, FMPT and TOPT lines as
// the gate reads them, then the body with control bytes shown as ^A, CR as
// "\r" and lines broken after each CR.
#include <cstdio>
#include <string>

#include "message/Kludges.h"
#include "message/MessageHeader.h"
#include "platform/IoErrorLatch.h"
#include "platform/Native.h"

namespace {

std::string Visible(const std::string& body) {
  std::string out = "    ";
  for (unsigned char c : body) {
    if (c == '\r') {
      out += "\\r\n    ";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + '@');
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string AttributeNames(uint16_t word) {
  static const char* const kNames[16] = {
      "Private", "Crash",       "Received", "Sent",         "FileAttached",
      "InTransit", "Orphan",    "KillSent", "Local",        "Hold",
      nullptr,   "FileRequest", "ReturnReceiptRequest",     "IsReturnReceipt",
      "AuditRequest", "FileUpdateRequest"};
  std::string names;
  for (int bit = 0; bit < 16; ++bit) {
    if ((word & (1u << bit)) == 0) continue;
    if (!names.empty()) names += ' ';
    names += kNames[bit] != nullptr ? kNames[bit] : "0x0400";
  }
  return names.empty() ? "none" : names;
}

// The addressing line a scan recorded, as it stands in the message.
std::string LineAt(const std::string& data, const gate::KludgeRange& range) {
  if (!range.Found) return "none";
  return Visible(data.substr(static_cast<size_t>(range.Position),
                             static_cast<size_t>(range.Length) - 1))
      .substr(4);
}

// 0 when the file was shown, 1 when it could not be read.
int Dump(gate::IoErrorLatch& io, const std::string& native) {
  const std::string path = gate::NativeGatePath(native);
  gate::MessageJob job;
  io.Open(job.WorkFile, path, gate::OpenMode::Read);
  std::string data;
  char buffer[65536];
  for (size_t got; (got = io.ReadSome(job.WorkFile, buffer, sizeof buffer)) > 0;)
    data.append(buffer, got);
  if (const int code = io.TakeIoError(); code != 0) {
    io.Release(job.WorkFile);
    std::fprintf(stderr, "msgdump: %s: %s\n", native.c_str(), io.ErrorText(code).c_str());
    return 1;
  }
  std::printf("%s (%zu bytes)\n", native.c_str(), data.size());
  if (data.size() < gate::kHeaderSize) {
    std::printf("  shorter than a message header\n");
    io.Release(job.WorkFile);
    return 0;
  }
  gate::MessageHeader h;
  std::copy(data.begin(), data.begin() + gate::kHeaderSize, h.Bytes);
  namespace f = gate::header;
  std::printf("  from    %s\n", gate::FieldText(h.Bytes + f::fromUserName, 36).c_str());
  std::printf("  to      %s\n", gate::FieldText(h.Bytes + f::toUserName, 36).c_str());
  std::printf("  subject %s\n", gate::FieldText(h.Bytes + f::subject, 72).c_str());
  std::printf("  orig    net %u node %u\n", h.Word(f::origNet), h.Word(f::origNode));
  std::printf("  dest    net %u node %u\n", h.Word(f::destNet), h.Word(f::destNode));
  std::printf("  attribute 0x%04X %s\n", h.Word(f::attribute),
              AttributeNames(h.Word(f::attribute)).c_str());
  // The gate's own scan of the top block.
  static_cast<void>(gate::ScanKludges(job, io));
  static_cast<void>(io.TakeIoError());
  io.Release(job.WorkFile);
  std::printf("  INTL    %s\n", LineAt(data, job.Kludges[gate::kIntl]).c_str());
  std::printf("  FMPT    %s\n", LineAt(data, job.Kludges[gate::kFmpt]).c_str());
  std::printf("  TOPT    %s\n", LineAt(data, job.Kludges[gate::kTopt]).c_str());
  std::printf("  body\n%s\n", Visible(data.substr(gate::kHeaderSize)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: msgdump FILE.MSG...\n");
    return 2;
  }
  gate::NativeFileSystem files;
  gate::IoErrorLatch io(files);
  int status = 0;
  for (int i = 1; i < argc; ++i) status |= Dump(io, argv[i]);
  return status;
}
