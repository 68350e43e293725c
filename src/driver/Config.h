#pragma once
#include <functional>
#include <string>
#include <vector>

#include "gate/GateConfig.h"
#include "platform/Host.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// What the reading of gate.cfg or gate.usr finds that a sysop should know,
// told as it is found: nothing is collected.
struct FileReport {
  // A problem: a line naming the file (and the line), and the fix.
  std::function<void(const std::string&)> Problem;
  // A hint that is no problem for the gate: an unknown key, a duplicate.
  std::function<void(const std::string&)> Hint;
  bool Utf8 = false;        // names and values are shown for this locale
  bool Unreadable = false;  // the file could not be opened
  bool ReadFailed = false;  // it was opened, but a read failed part-way
  int Problems = 0;         // how many problems were told

  void Say(const std::string& line) {
    ++Problems;
    if (Problem) Problem(line);
  }
  void Hinted(const std::string& line) {
    if (Hint) Hint(line);
  }
};

// Reads HomeDir + "gate.cfg" into `config` (HomeDir already set). True when
// ADDRESS, FIDOGATE, MYFIDOADDRESS and NETMAIL were all found; otherwise the
// missing keys and "Error in gate.cfg" have been written to the console.
// An address value is taken only when it reads as written (IsExactAddress).
// With a report: a file that cannot be read, a value that was not taken, a NETMAIL value with a control byte, with
// quotes or with more words after it, each missing key (and an unknown key
// that looks like it); as hints, unknown and repeated keys.
[[nodiscard]] bool LoadConfig(GateConfig& config, IoErrorLatch& io, Console& console,
                              FileReport* report = nullptr);

// The line for an address value that ParseAddress takes but that reads as
// another address, saying `consequence` ("not taken"), or "" when it reads
// as written.
[[nodiscard]] std::string InexactAddressText(const std::string& what, const std::string& value,
                                             const std::string& consequence, bool utf8);

}  // namespace gate
