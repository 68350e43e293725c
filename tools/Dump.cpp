#include "Dump.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "gate/ReadPieces.h"
#include "message/Kludges.h"
#include "message/MessageHeader.h"
#include "message/Text.h"
#include "platform/IoErrorLatch.h"
#include "platform/Native.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace gate {

std::string Shown(std::string_view text, const ShowOptions& options) {
  if (!options.Escape8Bit) return Printable(text, options.Utf8);
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += Printable(std::string_view(reinterpret_cast<const char*>(&c), 1), false);
    } else {
      AppendHexEscape(c, &out);
    }
  }
  return out;
}

namespace {

// The message's own charset (FTS-5003: the CHRS line at the top of its
// body) turned into the locale's, where both are known. Bytes that do not
// convert stay as they were, to be escaped.
class Converter {
 public:
  Converter(const std::string& chrs, const ShowOptions& options) {
#ifndef _WIN32
    if (chrs.empty() || !options.Utf8 || options.Escape8Bit) return;
    cd_ = iconv_open("UTF-8", IconvName(chrs).c_str());
#else
    (void)chrs;
    (void)options;
#endif
  }
  ~Converter() {
#ifndef _WIN32
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
#endif
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Active() const {
#ifndef _WIN32
    return cd_ != reinterpret_cast<iconv_t>(-1);
#else
    return false;
#endif
  }

  // Converts what it can of `bytes`; a character cut by the end of `bytes`
  // is left in *rest.
  std::string Convert(std::string_view bytes, std::string* rest) {
    std::string out;
#ifndef _WIN32
    rest->clear();
    char* in = const_cast<char*>(bytes.data());
    size_t left = bytes.size();
    char buffer[4096];
    while (left > 0) {
      char* to = buffer;
      size_t room = sizeof buffer;
      const size_t r = iconv(cd_, &in, &left, &to, &room);
      out.append(buffer, static_cast<size_t>(to - buffer));
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) continue;
      if (errno == EINVAL) {  // cut short: the rest waits for more
        rest->assign(in, left);
        break;
      }
      out += *in++;  // no such character there: stays, to be escaped
      --left;
    }
#else
    out.assign(bytes);
    rest->clear();
#endif
    return out;
  }

 private:
  // FTS-5003 names that iconv knows by other names.
  static std::string IconvName(const std::string& chrs) {
    static const struct {
      const char* fido;
      const char* iconv;
    } kNames[] = {{"IBMPC", "CP437"},       {"LATIN-1", "ISO-8859-1"}, {"LATIN-2", "ISO-8859-2"},
                  {"LATIN-5", "ISO-8859-9"}, {"LATIN-9", "ISO-8859-15"}, {"MAC", "MACINTOSH"},
                  {"ALT", "CP866"},          {"+7_FIDO", "CP866"}};
    for (const auto& n : kNames)
      if (chrs == n.fido) return n.iconv;
    return chrs;
  }
#ifndef _WIN32
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
#endif
};

// The charset that the CHRS (or CHARSET) line of the top block names, in
// capitals, or "".
std::string CharsetOf(std::string_view top) {
  size_t at = 0;
  std::string found;
  while (at < top.size() && (top[at] == '\x01' || top[at] == '\r')) {
    const size_t cr = top.find('\r', at);
    const std::string_view line = top.substr(at, (cr == std::string_view::npos ? top.size() : cr) - at);
    for (std::string_view key : {std::string_view("\x01" "CHRS:"), std::string_view("\x01" "CHARSET:")}) {
      if (line.substr(0, key.size()) != key) continue;
      const std::string value = TrimBlanks(line.substr(key.size()));
      found = UpperCase(value.substr(0, value.find_first_of(" \t")));
    }
    if (cr == std::string_view::npos) break;
    at = cr + 1;
  }
  return found;
}

// The body made readable a piece at a time: a C0 control as ^ and a
// letter (^A), a CR as "\r" and a line break, an LF as "\n", a NUL as
// "\0"; "^" and "\" themselves are escaped, so that text can never pass
// for either; everything else as Shown writes it. Only the text is in the
// message's charset: a control line is shown as its bytes are, as the
// gate reads them.
class BodyPrinter {
 public:
  BodyPrinter(const ShowOptions& options, std::string indent, Converter& converter)
      : options_(options), indent_(std::move(indent)), converter_(converter) {}

  void Feed(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if (line_start_) {
        control_line_ = c == 0x01;
        line_start_ = false;
      }
      if (c >= 0x20 && c != '^') {
        run_ += ch;
        continue;
      }
      out += Flush();
      if (c == '\r') {
        out += "\\r\n" + indent_;
        line_start_ = true;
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
    std::string rest;
    if (Converting()) {
      out += Shown(converter_.Convert(run_, &rest), options_);
    } else {
      const size_t keep = CutUtf8Tail(run_);
      rest = run_.substr(run_.size() - keep);
      run_.resize(run_.size() - keep);
      out += Shown(run_, options_);
    }
    run_ = rest;
    std::fputs(out.c_str(), stdout);
  }
  void Finish() { std::fputs(Flush().c_str(), stdout); }

 private:
  bool Converting() const { return converter_.Active() && !control_line_; }
  // How many bytes at the end of `run` begin a UTF-8 character that the
  // next piece completes.
  static size_t CutUtf8Tail(const std::string& run) {
    for (size_t back = 1; back <= 3 && back <= run.size(); ++back) {
      const auto c = static_cast<unsigned char>(run[run.size() - back]);
      if ((c & 0xC0) == 0xC0) {
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return need > back ? back : 0;
      }
      if ((c & 0xC0) != 0x80) return 0;
    }
    return 0;
  }
  // The run so far, converted once where it is text.
  std::string Flush() {
    std::string text;
    if (Converting() && !run_.empty()) {
      std::string rest;
      text = converter_.Convert(run_, &rest) + rest;
    } else {
      text = run_;
    }
    run_.clear();
    return Shown(text, options_);
  }
  const ShowOptions& options_;
  std::string indent_;
  Converter& converter_;
  std::string run_;
  bool line_start_ = true;
  bool control_line_ = false;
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

// The header's fields. The names as their bytes are: the gate matches them
// byte for byte, whatever the charset.
void PrintHeader(const MessageHeader& h, const ShowOptions& options, const std::string& indent) {
  namespace f = header;
  auto field = [&](size_t at, size_t n) { return Shown(FieldText(h.Bytes + at, n), options); };
  const char* in = indent.c_str();
  std::printf("%s  from    %s\n", in, field(f::fromUserName, f::kNameSize).c_str());
  std::printf("%s  to      %s\n", in, field(f::toUserName, f::kNameSize).c_str());
  std::printf("%s  subject %s\n", in, field(f::subject, f::kSubjectSize).c_str());
  std::printf("%s  orig    net %u node %u\n", in, h.Word(f::origNet), h.Word(f::origNode));
  std::printf("%s  dest    net %u node %u\n", in, h.Word(f::destNet), h.Word(f::destNode));
  std::printf("%s  attribute 0x%04X %s\n", in, h.Word(f::attribute),
              AttributeNames(h.Word(f::attribute)).c_str());
}

// The addressing lines as the gate's own scan of the top block finds
// them, from `top` (read already) on, a piece at a time.
void PrintAddressing(IoErrorLatch& io, File& file, std::string_view top, const ShowOptions& options,
                     const std::string& indent) {
  KludgeScanner scanner;
  if (scanner.Feed(top))
    ReadInPieces(io, file, INT64_MAX, [&](std::string_view piece) { return scanner.Feed(piece); });
  static_cast<void>(io.TakeIoError());
  const KludgeScan kludges = scanner.Finish();
  const char* in = indent.c_str();
  std::printf("%s  INTL    %s\n", in, LineAt(io, file, kludges.Lines[kIntl], options).c_str());
  std::printf("%s  FMPT    %s\n", in, LineAt(io, file, kludges.Lines[kFmpt], options).c_str());
  std::printf("%s  TOPT    %s\n", in, LineAt(io, file, kludges.Lines[kTopt], options).c_str());
}

// The body, a piece at a time; where its NUL is, and what follows it.
void PrintBody(IoErrorLatch& io, File& file, const ShowOptions& options, const std::string& indent,
               Converter& converter) {
  std::printf("%s  body\n%s    ", indent.c_str(), indent.c_str());
  BodyPrinter body(options, indent + "    ", converter);
  int64_t at = kHeaderSize, nul = -1;
  io.Seek(file, at);
  ReadInPieces(io, file, INT64_MAX, [&](std::string_view piece) {
    if (nul < 0) {
      if (const void* z = std::memchr(piece.data(), 0, piece.size()); z != nullptr)
        nul = at + (static_cast<const char*>(z) - piece.data());
    }
    body.Feed(piece);
    at += static_cast<int64_t>(piece.size());
    return true;
  });
  body.Finish();
  std::printf("\n");
  const int code = io.TakeIoError();
  if (code != 0) std::printf("%s  reading stopped: %s\n", indent.c_str(), io.ErrorText(code).c_str());
  if (nul < 0) {
    std::printf("%s  the body has no terminating NUL\n", indent.c_str());
  } else if (nul + 1 < at) {
    std::printf("%s  %lld bytes follow the terminating NUL at offset %lld\n", indent.c_str(),
                static_cast<long long>(at - nul - 1), static_cast<long long>(nul));
  }
}

}  // namespace

int DumpMessage(IoErrorLatch& io, const std::string& native, const ShowOptions& options,
                const std::string& indent, bool no_link) {
  const std::string path = NativeGatePath(native);
  const std::string name = PrintablePath(native, options.Utf8);
  File file;
  io.Open(file, path, no_link ? OpenMode::ReadNoLink : OpenMode::Read);
  const int64_t size = io.Size(file);
  MessageHeader h;
  const size_t got = io.ReadSome(file, h.Bytes, kHeaderSize);
  if (const int code = io.TakeIoError(); code != 0) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), io.ErrorText(code).c_str());
    return 1;
  }
  std::printf("%s%s (%lld bytes)\n", indent.c_str(), name.c_str(), static_cast<long long>(size));
  if (got < kHeaderSize) {
    std::printf("%s  shorter than a message header\n", indent.c_str());
    return 0;
  }
  // The message's charset, from the top of its body.
  std::string top(kReadPiece, '\0');
  top.resize(io.ReadSome(file, top.data(), top.size()));
  static_cast<void>(io.TakeIoError());
  const std::string chrs = CharsetOf(top);
  Converter converter(chrs, options);
  PrintHeader(h, options, indent);
  PrintAddressing(io, file, top, options, indent);
  if (!chrs.empty()) {
    std::printf("%s  charset %s%s\n", indent.c_str(), Shown(chrs, options).c_str(),
                converter.Active() ? ", its text shown in the locale's" : "");
  }
  PrintBody(io, file, options, indent, converter);
  return 0;
}

}  // namespace gate
