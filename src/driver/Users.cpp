#include "driver/Users.h"

#include "driver/TextFile.h"
#include "message/Text.h"

namespace gate {

void LoadUsers(UserList& list, IoErrorLatch& io, const std::string& home_dir) {
  InitUserList(list);
  TextFile text;
  OpenText(io, text, home_dir + "gate.usr");
  while (!TextAtEnd(io, text)) {
    const std::string line = ReadTextLine(io, text);
    const SplitView split = SplitLineView(line);
    if (split.Word.empty() || split.Word[0] == ';') continue;
    GateUser user;
    if (!ParseAddress(split.Word, user.Address)) continue;
    user.Name = TrimBlanks(split.Rest);
    if (user.Name.size() > kMaxUserName) user.Name.resize(kMaxUserName);
    AddUser(list, user);
  }
  CloseText(io, text);
}

}  // namespace gate
