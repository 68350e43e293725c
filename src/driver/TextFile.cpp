#include "driver/TextFile.h"

#include <algorithm>
#include <cstring>

#include "message/Text.h"

namespace gate {
namespace {

constexpr char kLf = '\n';
constexpr char kCr = '\r';
constexpr char kCtrlZ = '\x1A';

// True when a byte is waiting in the buffer, refilling it if need be.
bool Fill(IoErrorLatch& io, TextFile& text) {
  if (text.Next < text.Held) return true;
  text.Held = io.ReadSome(text.Data, text.Buffer, sizeof text.Buffer);
  text.Next = 0;
  return text.Held > 0;
}

}  // namespace

void OpenText(IoErrorLatch& io, TextFile& text, const std::string& path) {
  text.Next = text.Held = 0;
  io.Open(text.Data, path, OpenMode::Read);
}

bool TextAtEnd(IoErrorLatch& io, TextFile& text) {
  if (io.Held() != 0) return true;
  return !Fill(io, text) || text.Buffer[text.Next] == kCtrlZ;
}

std::string ReadTextLine(IoErrorLatch& io, TextFile& text) {
  std::string line;
  size_t taken = 0;  // bytes of the line before its LF, kept or not
  while (Fill(io, text)) {
    const char* from = text.Buffer + text.Next;
    const size_t held = text.Held - text.Next;
    const char* lf = static_cast<const char*>(std::memchr(from, kLf, held));
    const size_t n = lf == nullptr ? held : static_cast<size_t>(lf - from);
    if (line.size() < kMaxText) line.append(from, std::min(n, kMaxText - line.size()));
    taken += n;
    text.Next += n;
    if (lf != nullptr) {
      ++text.Next;  // the LF itself
      // A CR right before the LF is no part of the line, if it was kept.
      if (taken > 0 && taken <= kMaxText && line.back() == kCr) line.pop_back();
      return line;
    }
  }
  return line;
}

void CloseText(IoErrorLatch& io, TextFile& text) {
  // A close that the latch skips leaves the handle to its File, which
  // frees it when the reading ends.
  io.Close(text.Data);
}

}  // namespace gate
