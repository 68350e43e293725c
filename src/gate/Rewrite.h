#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "gate/GateContext.h"
#include "gate/Judgement.h"
#include "gate/ScratchFile.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// Appends the Via line that closes a rewritten message, with its CR.
void AppendViaText(const std::string& address_text, const LocalDateTime& now, std::string* out);

// The attribute word of a rewritten message: Kill/Sent, In-Transit and
// Local set, Sent cleared, every other bit as it was. A re-addressed
// message is this system's to send on, however it arrived.
[[nodiscard]] uint16_t RewrittenAttribute(uint16_t attribute);

// How many messages share one commit: their rebuilt forms made and put on
// the disk, their journal entries appended and put on the disk at once,
// then each takes its message's name. A power cut leaves at most this many
// entries without their rebuilt message, never a rebuilt message without
// its entry.
constexpr size_t kBatchLimit = 64;

// The scratch file of the `slot`-th message of a batch (from 0), in the
// netmail folder: gatetmp.tmp, then gatetm01.tmp to gatetm63.tmp. What a
// stopped run leaves there the next run settles by the batch's note
// (BatchNote.h) when its scan begins.
[[nodiscard]] std::string ScratchName(size_t slot);

// Gives the file at `path` the next free message name of the netmail
// folder (N.MSG, one above the highest), never replacing one: where no
// run removes it, and the tosser and the gate see it as a message. The new
// path, or "" with the last failure in the latch.
[[nodiscard]] std::string SaveAsNewMessage(GateContext& ctx, const std::string& path);

// Makes the rebuilt form of the message open as `message` (judged as
// `judged` says) with its new addressing in `scratch`, made anew and given
// the message's owner, mode and attributes first, in one copy from the
// open file. A failure is left in the latch; a message that comes short
// while it is copied, changed since its open, is being written by another
// program (outcome->Left says so).
void BuildRebuilt(GateContext& ctx, File& message, const Judgement& judged, ScratchFile& scratch,
                  Outcome* outcome);

// Puts the rebuilt form on the disk (or leaves that to the batch's flush of
// the file systems, where the system has one) and closes it, then checks that the
// message was not written to meanwhile (outcome->Left says so). True when
// the message may go on to its journal entry; a failure is left in the
// latch.
[[nodiscard]] bool SettleRebuilt(GateContext& ctx, File& message, ScratchFile& scratch,
                                 Outcome* outcome);

// Once its journal entry is on the disk: the rebuilt form takes the
// message's name in one step, so that the name never lacks a whole
// message. What it displaces must be the file judged, still as judged;
// anything else goes back. The outcome says where the message is, and the
// first failure.
[[nodiscard]] Outcome TakeTheName(GateContext& ctx, const std::string& path, File& message,
                                  const Judgement& judged, ScratchFile& scratch);

}  // namespace gate
