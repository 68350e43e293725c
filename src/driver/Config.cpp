#include "driver/Config.h"

#include "driver/TextFile.h"
#include "message/Text.h"

namespace gate {

namespace {

// The first control byte of `text`, or -1.
int ControlByte(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return c;
  return -1;
}

std::string Hex(int byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(byte >> 4) & 0xF] + kDigits[byte & 0xF];
}

}  // namespace

bool LoadConfig(GateConfig& config, IoErrorLatch& io, Console& console,
                FileReport* report) {
  enum { kAddress, kFidoGate, kMyFidoAddress, kNetMail, kKeys };
  static const char* const kKeyNames[kKeys] = {"ADDRESS", "FIDOGATE", "MYFIDOADDRESS",
                                               "NETMAIL"};
  static const char* const kMissing[kKeys] = {
      "\"Address\" not found!", "\"FidoGate\" not found!", "\"MyFidoAddress\" not found!",
      "\"NetMail\" not found!"};
  bool found[kKeys] = {};
  config.NetMailDir.clear();

  const std::string path = config.HomeDir + "gate.cfg";
  const std::string where = io.NativePath(path);
  auto problem = [&](int line, const std::string& what) {
    if (report) report->Problems.push_back(where + ":" + std::to_string(line) + ": " + what);
  };
  TextFile text;
  OpenText(io, text, path);
  if (io.Held() != 0 && report) {
    report->Unreadable = true;
    report->Problems.push_back(where + ": cannot read gate.cfg: " + io.ErrorText(io.Held()) +
                        " (the gate reads it beside its program file)");
  }
  int line_number = 0;
  while (!TextAtEnd(io, text)) {
    ++line_number;
    SplitResult split = SplitLine(ReadTextLine(io, text));
    if (split.Word.empty() || split.Word[0] == ';') continue;
    const std::string key = UpperCase(split.Word);
    int k = 0;
    while (k < kKeys && key != kKeyNames[k]) ++k;
    if (k == kKeys) continue;
    const std::string value = GetWord(split.Rest);
    const std::string after = TrimBlanks(RestAfterWord(split.Rest));
    FidoAddress* const targets[3] = {&config.OwnAddress, &config.FidoGateAddress,
                                     &config.MyFidoAddress};
    if (k != kNetMail) {
      if (ParseAddress(value, *targets[k])) {
        found[k] = true;
        if (value.empty()) problem(line_number, std::string(kKeyNames[k]) + " has no value; it reads as 0:0/0");
      } else {
        problem(line_number, std::string(kKeyNames[k]) + " value \"" + value +
                                 "\" is not an address: write zone:net/node or zone:net/node.point");
      }
      if (k == kAddress) config.OwnAddressText = value;
      if (k == kMyFidoAddress) config.MyFidoAddressText = value;
      if (k == kFidoGate) config.FidoGateAddressText = value;
      continue;
    }
    config.NetMailDir = (value.empty() || value.back() != '\\') ? value + "\\" : value;
    config.NetMailText = value;
    found[k] = true;
    if (const int c = ControlByte(value); c == '\r') {
      problem(line_number, "the NETMAIL value ends in a CR: the file has CR LF line ends and no "
                           "final newline; end its last line");
    } else if (c >= 0) {
      problem(line_number, "the NETMAIL value holds the control byte " + Hex(c));
    } else if (value.empty()) {
      problem(line_number, "NETMAIL has no value");
    }
    if (!after.empty() && after[0] != ';') {
      problem(line_number, "NETMAIL takes one word; \"" + after +
                               "\" after it is ignored (a path cannot hold blanks)");
    }
  }
  CloseText(io, text);

  bool complete = true;
  for (int k = 0; k < kKeys; ++k) {
    if (found[k]) continue;
    console.WriteLine(kMissing[k]);
    complete = false;
  }
  if (!complete) console.WriteLine("Error in gate.cfg");
  return complete;
}

}  // namespace gate
