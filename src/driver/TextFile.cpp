#include "driver/TextFile.h"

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
  bool cr_last = false;
  while (Fill(io, text)) {
    char c = text.Buffer[text.Next++];
    if (c == kLf) {
      if (cr_last && taken <= kMaxText) line.pop_back();
      return line;
    }
    ++taken;
    cr_last = c == kCr;
    if (line.size() < kMaxText) line += c;
  }
  return line;
}

void CloseText(IoErrorLatch& io, TextFile& text) {
  io.Close(text.Data);
  io.Release(text.Data);  // a close that the latch skipped
}

SplitResult SplitLine(const std::string& line) {
  std::string trimmed = TrimBlanks(line);
  SplitResult result;
  result.Word = GetWord(trimmed);
  result.Rest = RestAfterWord(trimmed);
  return result;
}

}  // namespace gate
