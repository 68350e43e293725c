#pragma once
#include <string>

#include "gate/GateContext.h"
#include "gate/Judgement.h"

namespace gate {

// Appends the entries of the tests `judged` passed, ToGate first: three
// lines each, ended by CR LF.
void AppendJournalText(const Judgement& judged, std::string* text);

// Appends `text`, the entries of one or more messages, to the journal in
// one write, creating the journal when it does not exist, and puts it on
// the disk: by its own flush, or where the system flushes its file systems
// at once, by that flush of the netmail folder's and the home's, which
// puts the batch's rebuilt forms and note there too. True when it is there;
// otherwise the journal is as it was and the failure is left in the latch.
[[nodiscard]] bool AppendJournal(GateContext& ctx, const std::string& text);

}  // namespace gate
