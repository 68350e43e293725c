// A message body from the fuzz input: the filter drops exactly the addressing
// lines of the top block, and the result follows the INTL text.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <string>

#include "message/Kludges.h"
#include "support/TestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string message =
      std::string(190, '\0') + std::string(reinterpret_cast<const char*>(data), size);
  const gate::KludgeScan scan = gate::test::ScanKludges(message.substr(190));
  if (scan.HasIntl != !scan.IntlText.empty()) std::abort();
  if (!scan.HasIntl && (scan.Dest || scan.Orig)) std::abort();
  // Fed in pieces of any size, the scan finds the same.
  for (size_t piece = 1; piece <= 7; ++piece) {
    gate::KludgeScanner scanner;
    for (size_t at = 190; at < message.size(); at += piece)
      if (!scanner.Feed(std::string_view(message).substr(at, piece))) break;
    const gate::KludgeScan pieces = scanner.Finish();
    if (pieces.IntlText != scan.IntlText || pieces.FmptText != scan.FmptText ||
        pieces.ToptText != scan.ToptText || pieces.Dest != scan.Dest || pieces.Orig != scan.Orig)
      std::abort();
  }
  // The filter, fed in pieces of every size from 1 to 7 and whole (where
  // many lines lie in one piece), drops exactly the lines that the
  // line-by-line reading below finds: whole lines of the top block whose
  // first word is a keyword.
  const std::string body = message.substr(190);
  std::string want;
  size_t at = 0;
  while (at < body.size()) {
    const size_t cr = body.find('\r', at);
    if (cr == std::string::npos || (cr > at && body[at] != '\x01')) break;
    const std::string line = body.substr(at, cr - at);
    const std::string word = line.substr(0, std::min<size_t>(line.find_first_of(" \t"), 255));
    if (word != "\x01INTL" && word != "\x01" "FMPT" && word != "\x01TOPT") want += line + '\r';
    at = cr + 1;
  }
  want += body.substr(at);
  for (size_t piece = 1; piece <= 8; ++piece) {
    const std::string filtered = gate::test::FilteredInPieces(body, piece <= 7 ? piece : body.size() + 1);
    if (filtered != want || filtered.size() > body.size()) std::abort();
  }
  for (const gate::KludgeRange& k : scan.Lines) {
    if (k.Found && (k.Position < 190 || k.Length < 6)) std::abort();
  }
  return 0;
}
