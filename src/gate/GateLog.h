#pragma once
#include <string>

#include "gate/GateContext.h"
#include "gate/Judgement.h"

namespace gate {

// The journal's date and time texts: "dd/mm/yyyy" and " hh:mm".
std::string LogDateText(const LocalDateTime& now);
std::string LogTimeText(const LocalDateTime& now);

// The three lines (each ended by CR LF) of the journal entry for `direction`.
std::string LogEntryText(const Judgement& judged, Direction direction);

// Appends the entries of the tests passed (ToGate first) to the journal in
// one write, creating the journal when it does not exist, and puts them on
// the disk. True when they are there; otherwise the failure is left in the
// latch and noted in *outcome.
[[nodiscard]] bool WriteLogEntries(GateContext& ctx, const Judgement& judged, Outcome* outcome);

}  // namespace gate
