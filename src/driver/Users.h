#pragma once
#include <string>

#include "message/UserList.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// Empties `list` and fills it from `home_dir` + "gate.usr", in file order.
// Comments, empty lines and lines whose first word is no address are
// skipped; a missing file gives an empty list.
void LoadUsers(UserList& list, IoErrorLatch& io, const std::string& home_dir);

}  // namespace gate
