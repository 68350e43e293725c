#pragma once
#include "gate/GateContext.h"
#include "message/MessageJob.h"

namespace gate {

// The journal's date and time texts: "dd/mm/yyyy" and " hh:mm".
std::string LogDateText(const LocalDateTime& now);
std::string LogTimeText(const LocalDateTime& now);

// The three lines (each ended by CR LF) of the journal entry for `direction`.
std::string LogEntryText(const MessageJob& job, Direction direction);

// Appends the entries of the tests passed (ToGate first) to the journal in
// one write, creating the journal when it does not exist, and puts them on
// the disk. True when they are there; otherwise the failure is left in the
// latch and noted in job.Failure.
[[nodiscard]] bool WriteLogEntries(MessageJob& job, bool to_gate, bool from_gate, GateContext& ctx);

}  // namespace gate
