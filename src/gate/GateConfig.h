#pragma once
// The gate's settings for one run: filled once at start, then only read.

#include <string>

#include "message/Address.h"

namespace gate {

// How a message without an INTL line is judged.
enum class NoIntlRule {
  Skip,    // left alone
  Header,  // addressed by its header, as FTS-0001 netmail inside one zone
};

struct GateConfig {
  std::string HomeDir;  // empty, or ends in "\"; never cut to 255 characters
  FidoAddress OwnAddress;
  std::string OwnAddressText;
  FidoAddress FidoGateAddress;
  FidoAddress MyFidoAddress;
  std::string MyFidoAddressText;
  std::string NetMailDir;  // always ends in "\"
  // The values of FIDOGATE and NETMAIL as written, for a person to read.
  std::string FidoGateAddressText;
  std::string NetMailText;
  NoIntlRule NoIntl = NoIntlRule::Skip;
};

}  // namespace gate
