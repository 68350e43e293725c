#pragma once
// The working state of one message, from the start of its handling to its
// end. Each message gets a fresh job; nothing in it outlives the handling.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "message/Address.h"
#include "message/UserList.h"
#include "platform/IoErrorLatch.h"

namespace gate {

enum class Direction { ToGate, FromGate };

// One addressing line of the body: its ^A and every byte up to and
// including its CR.
struct KludgeRange {
  bool Found = false;
  int64_t Position = 0;
  int64_t Length = 0;
};

enum KludgeIndex { kIntl = 0, kFmpt = 1, kTopt = 2 };

constexpr size_t kCopyBufferSize = 5500;

// Where a message that passed the gate is, for the report of a failure.
// It never leaves its name: it is there as found, or rebuilt.
enum class MessagePlace {
  Unchanged,        // as it was
  Gated,            // rebuilt; nothing left over
  GatedOldVersion,  // rebuilt, but its old version is left in the scratch file
  // Rebuilt from the file judged, while another program's version, which
  // could not be put back, is in the scratch file.
  GatedOtherInScratch,
};

// Why a message that passed was left for the next run, with no failure.
enum class LeftBecause {
  Nothing,
  Replaced,      // another program put a new file under its name
  BeingWritten,  // another program was writing to it
};

struct MessageJob {
  gate::Direction Direction = gate::Direction::FromGate;
  File WorkFile;
  std::string FromName;
  std::string ToName;
  std::string Subject;
  GateUser MatchedUser;
  FidoAddress UserAddress;

  // The last INTL, FMPT and TOPT line of the top block.
  std::array<KludgeRange, 3> Kludges;
  std::string IntlText;
  std::string FmptText;
  std::string ToptText;
  ReadAddress KludgeDest;
  ReadAddress KludgeOrig;

  std::string DateText;
  std::string TimeText;
  File LogFile;

  std::string IntlLine;
  std::string FmptLine;
  std::string ToptLine;
  // The addresses the new lines give, for the header.
  FidoAddress NewDest;
  FidoAddress NewOrig;

  // The first bytes of the message as read when it was judged: its header
  // and, mostly, its whole top block.
  std::string Head;
  File OutFile;
  std::vector<uint8_t> CopyBuffer;

  // For the report of a message that passed a test but was not gated.
  bool Passed = false;
  int Failure = 0;          // the first failure met after passing, 0 when none
  std::string FailurePath;  // the file whose operation failed, if known
  MessagePlace Place = MessagePlace::Unchanged;
  LeftBecause Left = LeftBecause::Nothing;
  // The rebuilt message would pass a test once more, were the scan to meet
  // it again: only when addresses of the set-up coincide.
  bool PassesAgain = false;
};

}  // namespace gate
