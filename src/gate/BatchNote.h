#pragma once
// The note a batch leaves in the run lock's file before its first exchange
// of names: for each message about to take its rebuilt form, its scratch
// name and the identities of the rebuilt form and of the file judged. A run
// that is stopped after an exchange leaves under the scratch name either
// one of these two, which are the gate's own, or another program's version
// of the message, which must never be removed; the next run tells which
// from the note.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gate/GateContext.h"
#include "platform/FileSystem.h"

namespace gate {

struct NotedMessage {
  size_t Slot = 0;   // its scratch name (ScratchName)
  std::string Name;  // its name in the netmail folder
  FileIdentity Rebuilt, Judged;
};

// The note's text, and the messages read back from it; false for a text
// that is no note (an empty one is a note of no message).
[[nodiscard]] std::string NoteText(const std::vector<NotedMessage>& messages);
[[nodiscard]] bool ReadNote(std::string_view text, std::vector<NotedMessage>* messages);

// When a run begins: what an interrupted run left under the scratch names
// is settled by its note (the gate's own removed; another program's
// version put back under its name where that holds the gate's rebuilt form
// of an older version, else saved as a new message, each said), and the
// note is cleared. Returns the scratch names free for the run's batches; a
// name that cannot be cleared is said once and left out.
[[nodiscard]] std::vector<size_t> SettleScratchNames(GateContext& ctx);

}  // namespace gate
