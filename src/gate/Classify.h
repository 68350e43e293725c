#pragma once
#include <string>

#include "gate/GateContext.h"
#include "message/MessageJob.h"

namespace gate {

// Why a message is left alone.
enum class LeaveReason {
  None,              // not left alone: it passes
  NotOpened,         // the open failed, read-only for one (Verdict::Code says why)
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

// What the judging decided.
struct Verdict {
  bool ToGate = false;    // the ToGate test passed: a journal entry
  bool FromGate = false;  // the FromGate test passed: a journal entry
  bool Rewrite = false;   // the message is to be rewritten
  LeaveReason Reason = LeaveReason::None;  // why it is not rewritten
  int Code = 0;           // the failure behind NotOpened or ReadFailed
};

// The reason in words, for a person.
const char* ReasonText(LeaveReason reason);

// Judges the message at `path` and only decides: it opens the message (which
// stays open as job.WorkFile), reads it, fills the job's names, subject,
// user, kludge data and journal texts, and, for a passing message, its
// Direction and new addressing lines. It writes nothing anywhere.
Verdict Classify(MessageJob& job, const std::string& path, GateContext& ctx);

// Handles one message file: judges it, journals and rewrites it when it
// passes the gate, and otherwise leaves it as it is. When the handling ends
// every file it opened is released and the latch is empty; a message that
// passed but could not be journalled or rewritten gets one line on
// standard error saying why and where it now is.
void ProcessMessage(GateContext& ctx, const std::string& path);

}  // namespace gate
