#include "driver/Users.h"

#include "driver/TextFile.h"
#include "message/Text.h"

namespace gate {

void LoadUsers(UserList& list, IoErrorLatch& io, const std::string& home_dir,
               UsersReport* report) {
  InitUserList(list);
  const std::string path = home_dir + "gate.usr";
  const std::string where = io.NativePath(path);
  auto problem = [&](uint32_t line, const std::string& what) {
    if (report) report->Problems.push_back(where + ":" + std::to_string(line) + ": " + what);
  };
  TextFile text;
  OpenText(io, text, path);
  if (io.Held() != 0 && report) {
    report->Unreadable = true;
    report->Problems.push_back(where + ": cannot read gate.usr: " + io.ErrorText(io.Held()) +
                               "; no message can be gated");
  }
  uint32_t line_number = 0;
  while (!TextAtEnd(io, text)) {
    ++line_number;
    const std::string line = ReadTextLine(io, text);
    const SplitView split = SplitLineView(line);
    if (split.Word.empty() || split.Word[0] == ';') continue;
    GateUser user;
    if (!ParseAddress(split.Word, user.Address)) {
      const bool bom = line_number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0;
      problem(line_number, "line skipped: \"" + std::string(split.Word) + "\" is not an address" +
                               (bom ? " (the file begins with a UTF-8 byte-order mark; save it "
                                      "without one)"
                                    : ""));
      continue;
    }
    user.Name = TrimBlanks(split.Rest);
    if (user.Name.size() > kMaxUserName) user.Name.resize(kMaxUserName);
    if (!user.Name.empty() && user.Name.back() == '\r') {
      problem(line_number, "the name ends in a CR, so it matches no message: the file has CR LF "
                           "line ends and no final newline; end its last line");
    }
    AddUser(list, user);
    if (report) report->Lines.push_back(line_number);
  }
  CloseText(io, text);
}

}  // namespace gate
