#pragma once
// What the judging of one message decided, and what a step that can fail
// left: the values that the stages of a message's handling hand on.

#include <cstdint>
#include <string>

#include "message/Kludges.h"
#include "message/UserList.h"
#include "platform/Host.h"

namespace gate {

enum class Direction { ToGate, FromGate };

// Why a message is left alone.
enum class LeaveReason {
  None,              // not left alone: it passes
  NotOpened,         // the open failed, read-only for one (Code says why)
  NotRegularFile,    // a folder, FIFO, device or a link to one
  TooShort,          // it ends before its attribute word
  ReadFailed,        // a read failed while it was judged
  Crash,             // the Crash attribute is set
  NoUser,            // neither name is a gate user's
  NoIntl,            // no INTL line with addresses at the top of the body
  ToGateOrigin,      // from a gate user, but not from the user's address
  ToGateDestination, // from a gate user, but not to the gate's own address
  FromGateDestination,  // to a gate user, but not to MYFIDOADDRESS
  FromGateOrigin,       // to a gate user, but not from FIDOGATE
};

// The reason in words, for a person.
const char* ReasonText(LeaveReason reason);

struct Judgement {
  bool ToGate = false;    // the ToGate test passed: a journal entry
  bool FromGate = false;  // the FromGate test passed: a journal entry
  bool Rewrite = false;   // the message is to be rewritten
  LeaveReason Reason = LeaveReason::None;  // why it is not rewritten
  int Code = 0;           // the failure behind NotOpened or ReadFailed

  // The direction of the rewrite: the Via line names the address for it.
  gate::Direction Direction = gate::Direction::FromGate;
  std::string FromName, ToName, Subject;
  GateUser MatchedUser;
  NewKludges New;  // the new addressing lines, for a message that passes
  // The first bytes of the message as read when it was judged: its header
  // and, mostly, its whole top block.
  std::string Head;
  // The rebuilt message would pass a test once more, were the scan to meet
  // it again: only when addresses of the set-up coincide.
  bool PassesAgain = false;
  // The one reading of the clock for the message: its journal entry and
  // its Via line.
  LocalDateTime Now;

  bool Passed() const { return ToGate || FromGate; }
};

// Where a message that passed the gate is after its handling. It never
// leaves its name: it is there as found, or rebuilt.
enum class MessagePlace {
  Unchanged,        // as it was
  Gated,            // rebuilt; nothing left over
  GatedOldVersion,  // rebuilt, but its old version is left in the scratch file
  // Rebuilt from the file judged, while another program's version, which
  // could not be put back, is in the scratch file.
  GatedOtherInScratch,
  // The same, but the other program's version was saved as a new message
  // of the netmail folder (Outcome::SavedAs), where no run removes it.
  GatedOtherSaved,
};

// Why a message that passed was left for the next run, with no failure.
enum class LeftBecause {
  Nothing,
  Replaced,      // another program put a new file under its name
  BeingWritten,  // another program was writing to it
};

// What the journal and the rewrite left: where the message is, and the
// first failure with the file it struck, if any.
struct Outcome {
  MessagePlace Place = MessagePlace::Unchanged;
  LeftBecause Left = LeftBecause::Nothing;
  int Code = 0;
  std::string Path;
  std::string SavedAs;  // for GatedOtherSaved
  // The failure struck the making of the scratch file: the folder is to be
  // named, which the user may not write, not a file that is not there.
  bool ScratchNotMade = false;

  // Notes the failure the latch holds, unless one is noted already.
  void Failed(int code, const std::string& path) {
    if (Code != 0 || code == 0) return;
    Code = code;
    Path = path;
  }
};

}  // namespace gate
