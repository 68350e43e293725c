#include "Dump.h"

#include <cstdio>
#include <string>

#include "message/Kludges.h"
#include "message/MessageHeader.h"
#include "platform/IoErrorLatch.h"
#include "platform/Native.h"

namespace gate {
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
std::string LineAt(const std::string& data, const KludgeRange& range) {
  if (!range.Found) return "none";
  return Visible(data.substr(static_cast<size_t>(range.Position),
                             static_cast<size_t>(range.Length) - 1))
      .substr(4);
}

// Every line of `text` after `indent`.
std::string Indented(const std::string& text, const std::string& indent) {
  std::string out = indent;
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

int DumpMessage(IoErrorLatch& io, const std::string& native, const std::string& indent) {
  const std::string path = NativeGatePath(native);
  MessageJob job;
  io.Open(job.WorkFile, path, OpenMode::Read);
  std::string data;
  char buffer[65536];
  for (size_t got; (got = io.ReadSome(job.WorkFile, buffer, sizeof buffer)) > 0;)
    data.append(buffer, got);
  if (const int code = io.TakeIoError(); code != 0) {
    io.Release(job.WorkFile);
    std::fprintf(stderr, "%s: %s\n", native.c_str(), io.ErrorText(code).c_str());
    return 1;
  }
  std::printf("%s%s (%zu bytes)\n", indent.c_str(), native.c_str(), data.size());
  if (data.size() < kHeaderSize) {
    std::printf("%s  shorter than a message header\n", indent.c_str());
    io.Release(job.WorkFile);
    return 0;
  }
  MessageHeader h;
  std::copy(data.begin(), data.begin() + kHeaderSize, h.Bytes);
  namespace f = header;
  std::printf("%s  from    %s\n", indent.c_str(), FieldText(h.Bytes + f::fromUserName, 36).c_str());
  std::printf("%s  to      %s\n", indent.c_str(), FieldText(h.Bytes + f::toUserName, 36).c_str());
  std::printf("%s  subject %s\n", indent.c_str(), FieldText(h.Bytes + f::subject, 72).c_str());
  std::printf("%s  orig    net %u node %u\n", indent.c_str(), h.Word(f::origNet), h.Word(f::origNode));
  std::printf("%s  dest    net %u node %u\n", indent.c_str(), h.Word(f::destNet), h.Word(f::destNode));
  std::printf("%s  attribute 0x%04X %s\n", indent.c_str(), h.Word(f::attribute),
              AttributeNames(h.Word(f::attribute)).c_str());
  // The gate's own scan of the top block.
  static_cast<void>(ScanKludges(job, io));
  static_cast<void>(io.TakeIoError());
  io.Release(job.WorkFile);
  std::printf("%s  INTL    %s\n", indent.c_str(), LineAt(data, job.Kludges[kIntl]).c_str());
  std::printf("%s  FMPT    %s\n", indent.c_str(), LineAt(data, job.Kludges[kFmpt]).c_str());
  std::printf("%s  TOPT    %s\n", indent.c_str(), LineAt(data, job.Kludges[kTopt]).c_str());
  std::printf("%s  body\n%s\n", indent.c_str(),
              Indented(Visible(data.substr(kHeaderSize)), indent).c_str());
  return 0;
}

}  // namespace gate

