#pragma once
// A stored message in readable form, as msgdump and gatecheck show it.
#include <string>

#include "platform/IoErrorLatch.h"

namespace gate {

// How text from a message or a file reaches the terminal.
struct ShowOptions {
  bool Utf8 = false;         // the terminal's locale is UTF-8
  bool Escape8Bit = false;   // every byte from 0x80 up as \xHH
};

// `text` made safe for the terminal, as the options say.
[[nodiscard]] std::string Shown(std::string_view text, const ShowOptions& options);

// Prints the message at `native` (a path as the system writes it), each
// line after `indent`, reading it a piece at a time: memory stays the same
// whatever its size. 0 when it was shown; 1, with a line on stderr, when
// it could not be read. With `no_link`, a link or anything but a regular
// file under the name is never opened.
int DumpMessage(IoErrorLatch& io, const std::string& native, const ShowOptions& options,
                const std::string& indent = "", bool no_link = false);

}  // namespace gate
