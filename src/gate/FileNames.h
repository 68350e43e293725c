#pragma once
// The names of the gate's own files in its home folder.

namespace gate {

constexpr const char* kConfigName = "gate.cfg";
constexpr const char* kUsersName = "gate.usr";
constexpr const char* kJournalName = "gate.log";
// Where a rebuilt message is made before it takes the message's name; it
// holds nothing that is needed once a run has ended.
constexpr const char* kScratchName = "gatetmp.tmp";
// The working copy of earlier versions of the gate, which moved a message
// out of the netmail folder while it was rebuilt. Never made, written,
// moved or deleted now: one found is reported and left alone.
constexpr const char* kOldWorkName = "gate.tmp";

}  // namespace gate
