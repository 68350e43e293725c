#include "Dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "message/Kludges.h"
#include "message/MessageHeader.h"
#include "message/Text.h"
#include "platform/IoErrorLatch.h"
#include "platform/Native.h"

namespace gate {

std::string Shown(std::string_view text, const ShowOptions& options) {
  if (!options.Escape8Bit) return Printable(text, options.Utf8);
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += Printable(std::string_view(reinterpret_cast<const char*>(&c), 1), false);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// The body made readable a piece at a time: a C0 control as ^ and a
// letter (^A), a CR as "\r" and a line break, an LF as "\n", a NUL as
// "\0"; "^" and "\" themselves are escaped, so that text can never pass
// for either; everything else as Shown writes it.
class BodyPrinter {
 public:
  BodyPrinter(const ShowOptions& options, std::string indent)
      : options_(options), indent_(std::move(indent)) {}

  void Feed(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c != '^') {
        run_ += ch;
        continue;
      }
      out += Flush();
      if (c == '\r') {
        out += "\\r\n" + indent_;
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == 0) {
        out += "\\0";
      } else if (c == '^') {
        out += "\\^";
      } else {
        out += '^';
        out += static_cast<char>(c + '@');
      }
    }
    // A character cut by the end of this piece waits for the next one.
    size_t keep = 0;
    for (size_t back = 1; back <= 3 && back <= run_.size(); ++back) {
      const auto c = static_cast<unsigned char>(run_[run_.size() - back]);
      if ((c & 0xC0) == 0xC0) {
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (need > back) keep = back;
        break;
      }
      if ((c & 0xC0) != 0x80) break;
    }
    const std::string tail = run_.substr(run_.size() - keep);
    run_.resize(run_.size() - keep);
    out += Flush();
    run_ = tail;
    std::fputs(out.c_str(), stdout);
  }
  void Finish() { std::fputs(Flush().c_str(), stdout); }

 private:
  std::string Flush() {
    std::string shown = Shown(run_, options_);
    run_.clear();
    return shown;
  }
  const ShowOptions& options_;
  std::string indent_;
  std::string run_;
};

std::string AttributeNames(uint16_t word) {
  std::string names;
  for (int bit = 0; bit < 16; ++bit) {
    if ((word & (1u << bit)) == 0) continue;
    if (!names.empty()) names += ' ';
    const char* name = attr::Name(static_cast<uint16_t>(1u << bit));
    names += name != nullptr ? name : "0x0400";
  }
  return names.empty() ? "none" : names;
}

constexpr size_t kLineShown = 255;

// The addressing line a scan recorded, as it stands in the message: read
// again from the file, its first 255 bytes.
std::string LineAt(IoErrorLatch& io, File& file, const KludgeRange& range,
                   const ShowOptions& options) {
  if (!range.Found) return "none";
  std::string bytes(static_cast<size_t>(std::min<int64_t>(range.Length - 1, kLineShown)), '\0');
  io.Seek(file, range.Position);
  io.ReadExact(file, bytes.data(), bytes.size());
  static_cast<void>(io.TakeIoError());
  std::string shown;
  for (char c : bytes) shown += c == '\x01' ? std::string("^A") : Shown(std::string(1, c), options);
  return shown + (range.Length - 1 > static_cast<int64_t>(kLineShown) ? "..." : "");
}

}  // namespace

int DumpMessage(IoErrorLatch& io, const std::string& native, const ShowOptions& options,
                const std::string& indent) {
  const std::string path = NativeGatePath(native);
  const std::string name = PrintablePath(native, options.Utf8);
  MessageJob job;
  io.Open(job.WorkFile, path, OpenMode::Read);
  const int64_t size = io.Size(job.WorkFile);
  MessageHeader h;
  const size_t got = io.ReadSome(job.WorkFile, h.Bytes, kHeaderSize);
  if (const int code = io.TakeIoError(); code != 0) {
    io.Release(job.WorkFile);
    std::fprintf(stderr, "%s: %s\n", name.c_str(), io.ErrorText(code).c_str());
    return 1;
  }
  std::printf("%s%s (%lld bytes)\n", indent.c_str(), name.c_str(), static_cast<long long>(size));
  if (got < kHeaderSize) {
    std::printf("%s  shorter than a message header\n", indent.c_str());
    io.Release(job.WorkFile);
    return 0;
  }
  namespace f = header;
  auto field = [&](size_t at, size_t n) { return Shown(FieldText(h.Bytes + at, n), options); };
  std::printf("%s  from    %s\n", indent.c_str(), field(f::fromUserName, f::kNameSize).c_str());
  std::printf("%s  to      %s\n", indent.c_str(), field(f::toUserName, f::kNameSize).c_str());
  std::printf("%s  subject %s\n", indent.c_str(), field(f::subject, f::kSubjectSize).c_str());
  std::printf("%s  orig    net %u node %u\n", indent.c_str(), h.Word(f::origNet), h.Word(f::origNode));
  std::printf("%s  dest    net %u node %u\n", indent.c_str(), h.Word(f::destNet), h.Word(f::destNode));
  std::printf("%s  attribute 0x%04X %s\n", indent.c_str(), h.Word(f::attribute),
              AttributeNames(h.Word(f::attribute)).c_str());
  // The gate's own scan of the top block.
  static_cast<void>(ScanKludges(job, io));
  static_cast<void>(io.TakeIoError());
  std::printf("%s  INTL    %s\n", indent.c_str(), LineAt(io, job.WorkFile, job.Kludges[kIntl], options).c_str());
  std::printf("%s  FMPT    %s\n", indent.c_str(), LineAt(io, job.WorkFile, job.Kludges[kFmpt], options).c_str());
  std::printf("%s  TOPT    %s\n", indent.c_str(), LineAt(io, job.WorkFile, job.Kludges[kTopt], options).c_str());

  // The body, a piece at a time; where its NUL is, and what follows it.
  std::printf("%s  body\n%s    ", indent.c_str(), indent.c_str());
  BodyPrinter body(options, indent + "    ");
  char buffer[65536];
  int64_t at = kHeaderSize, nul = -1;
  io.Seek(job.WorkFile, at);
  for (size_t n; (n = io.ReadSome(job.WorkFile, buffer, sizeof buffer)) > 0; at += static_cast<int64_t>(n)) {
    if (nul < 0) {
      if (const void* z = std::memchr(buffer, 0, n); z != nullptr)
        nul = at + (static_cast<const char*>(z) - buffer);
    }
    body.Feed(std::string_view(buffer, n));
  }
  body.Finish();
  std::printf("\n");
  const int code = io.TakeIoError();
  io.Release(job.WorkFile);
  if (code != 0) std::printf("%s  reading stopped: %s\n", indent.c_str(), io.ErrorText(code).c_str());
  if (nul < 0) {
    std::printf("%s  the body has no terminating NUL\n", indent.c_str());
  } else if (nul + 1 < at) {
    std::printf("%s  %lld bytes follow the terminating NUL at offset %lld\n", indent.c_str(),
                static_cast<long long>(at - nul - 1), static_cast<long long>(nul));
  }
  return 0;
}

}  // namespace gate
