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

// The entries of the tests `judged` passed, ToGate first.
std::string JournalText(const Judgement& judged);

// Appends `text`, the entries of one or more messages, to the journal in
// one write, creating the journal when it does not exist, and puts it on
// the disk. True when it is there; otherwise the journal is as it was and
// the failure is left in the latch.
[[nodiscard]] bool AppendJournal(GateContext& ctx, const std::string& text);

}  // namespace gate
