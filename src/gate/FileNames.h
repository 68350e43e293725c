#pragma once
// The names of the gate's own files: in its home folder, but for the scratch
// file, which lies beside the messages.

#include <string>

namespace gate {

// The home folder: the folder of the program file, in the gate's path
// form ("" for a bare name, the current folder).
inline std::string HomeOfProgram(const std::string& program_path) {
  const size_t cut = program_path.rfind('\\');
  return cut == std::string::npos ? std::string() : program_path.substr(0, cut + 1);
}

constexpr const char* kConfigName = "gate.cfg";
constexpr const char* kUsersName = "gate.usr";
constexpr const char* kJournalName = "gate.log";
// The run lock: only the gate's user can open it.
constexpr const char* kLockName = "gate.lck";
// In the netmail folder: where a rebuilt message is made before it takes
// the message's name; it holds nothing that is needed once a run has
// ended, and the next run removes it.
constexpr const char* kScratchName = "gatetmp.tmp";
// The working copy of earlier versions of the gate, which moved a message
// out of the netmail folder while it was rebuilt. Never made, written,
// moved or deleted now: one found is reported and left alone.
constexpr const char* kOldWorkName = "gate.tmp";

}  // namespace gate
