#pragma once
// What the handling of every message shares during one run.

#include <string>
#include <unordered_set>

#include "gate/GateConfig.h"
#include "message/UserList.h"
#include "platform/Host.h"
#include "platform/IoErrorLatch.h"

namespace gate {

struct GateContext {
  const GateConfig& Config;
  const UserList& Users;
  IoErrorLatch& Io;
  gate::Clock& Clock;
  gate::Console& Console;
  // Paths of the messages rebuilt in this run that would pass again: the
  // scan must not meet them again, however the directory lists new entries.
  std::unordered_set<std::string> Recreated;
  // Whether a message was rebuilt in this run, or a scratch file made: the
  // folders are put on the disk once at the end of a run that changed them.
  bool Changes = false;
  // Reused for the text of a commit's journal entries and of each rebuilt
  // message's Via line, so that neither costs an allocation per message.
  // Filled and used within one call; never held across another.
  std::string Text;
};

}  // namespace gate
