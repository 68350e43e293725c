#pragma once
#include "gate/GateContext.h"
#include "message/MessageJob.h"

namespace gate {

// The journal's date and time texts: "dd/mm/yyyy" and " hh:mm".
std::string LogDateText(const LocalDateTime& now);
std::string LogTimeText(const LocalDateTime& now);

// The three lines (each ended by CR LF) of the journal entry for `direction`.
std::string LogEntryText(const MessageJob& job, Direction direction);

// Appends the entry to job.LogFile.Path, creating the journal when it does
// not exist. A failure is left in the latch and noted in job.Failure.
void WriteLogEntry(MessageJob& job, Direction direction, GateContext& ctx);

}  // namespace gate
