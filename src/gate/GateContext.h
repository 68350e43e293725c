#pragma once
// What the handling of every message shares during one run.

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "gate/GateConfig.h"
#include "message/UserList.h"
#include "platform/Host.h"
#include "platform/IoErrorLatch.h"

namespace gate {

struct GateContext {
  GateContext(const GateConfig& config, const UserList& users, IoErrorLatch& io, gate::Clock& clock,
              gate::Console& console)
      : Config(config), Users(users), Io(io), Clock(clock), Console(console) {}

  const GateConfig& Config;
  const UserList& Users;
  IoErrorLatch& Io;
  gate::Clock& Clock;
  gate::Console& Console;
  // Paths of the messages rebuilt in this run that would pass again: the
  // scan must not meet them again, however the directory lists new entries.
  std::unordered_set<std::string> Recreated;
  // Whether the current batch made a scratch file or renamed one: its
  // commit then puts the netmail folder on the disk.
  bool Changes = false;
  // The places in a batch whose scratch names are free this run, in order
  // (Rewrite.h: ScratchName); all 64 unless something stood in the way.
  std::vector<size_t> ScratchSlots;
  // Reused for the text of a commit's journal entries and of each rebuilt
  // message's Via line, so that neither costs an allocation per message.
  // Filled and used within one call; never held across another.
  std::string Text;
};

}  // namespace gate
