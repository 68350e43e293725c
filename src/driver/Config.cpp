#include "driver/Config.h"

#include "driver/TextFile.h"
#include "message/Text.h"

namespace gate {

bool LoadConfig(GateConfig& config, IoErrorLatch& io, Console& console) {
  enum { kAddress, kFidoGate, kMyFidoAddress, kNetMail, kKeys };
  static const char* const kKeyNames[kKeys] = {"ADDRESS", "FIDOGATE", "MYFIDOADDRESS",
                                               "NETMAIL"};
  static const char* const kMissing[kKeys] = {
      "\"Address\" not found!", "\"FidoGate\" not found!", "\"MyFidoAddress\" not found!",
      "\"NetMail\" not found!"};
  bool found[kKeys] = {};
  config.NetMailDir.clear();

  TextFile text;
  OpenText(io, text, config.HomeDir + "gate.cfg");
  while (!TextAtEnd(io, text)) {
    SplitResult split = SplitLine(ReadTextLine(io, text));
    if (split.Word.empty() || split.Word[0] == ';') continue;
    const std::string key = UpperCase(split.Word);
    int k = 0;
    while (k < kKeys && key != kKeyNames[k]) ++k;
    if (k == kKeys) continue;
    const std::string value = GetWord(split.Rest);
    switch (k) {
      case kAddress:
        if (ParseAddress(value, config.OwnAddress)) found[k] = true;
        config.OwnAddressText = value;
        break;
      case kFidoGate:
        if (ParseAddress(value, config.FidoGateAddress)) found[k] = true;
        break;
      case kMyFidoAddress:
        if (ParseAddress(value, config.MyFidoAddress)) found[k] = true;
        config.MyFidoAddressText = value;
        break;
      case kNetMail:
        config.NetMailDir = (value.empty() || value.back() != '\\') ? value + "\\" : value;
        found[k] = true;
        break;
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
