#pragma once
// Line reading for gate.cfg and gate.usr: lines end at LF, a CR right before
// the LF is dropped, a line keeps its first 255 bytes, and a Ctrl-Z that
// stands first in a line ends the file.

#include <string>
#include <string_view>

#include "platform/IoErrorLatch.h"

namespace gate {

struct TextFile {
  File Data;
  char Buffer[4096];
  size_t Next = 0;
  size_t Held = 0;
};

void OpenText(IoErrorLatch& io, TextFile& text, const std::string& path);
// True at the end of the data, before a Ctrl-Z, and while a code is latched.
[[nodiscard]] bool TextAtEnd(IoErrorLatch& io, TextFile& text);
[[nodiscard]] std::string ReadTextLine(IoErrorLatch& io, TextFile& text);
void CloseText(IoErrorLatch& io, TextFile& text);


}  // namespace gate
