#pragma once
#include <string>
#include <vector>

#include "driver/Config.h"
#include "message/UserList.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// What the reading of gate.usr found beside the users.
struct UsersReport : FileReport {
  std::vector<uint32_t> Lines;  // the line of each user, in list order
};

// Empties `list` and fills it from `home_dir` + "gate.usr", in file order.
// Comments, empty lines and lines whose first word is no address, or an
// address that reads as another (IsExactAddress), are skipped; a missing
// file gives an empty list. With a report, a file that cannot be opened or
// whose reading fails, the first 100 skipped lines (then the count of the
// rest) and each name that ends in a CR are told as found; a name already
// on an earlier line is a hint.
void LoadUsers(UserList& list, IoErrorLatch& io, const std::string& home_dir,
               UsersReport* report = nullptr);

}  // namespace gate
