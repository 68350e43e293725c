#include "driver/Users.h"

#include <string>
#include <string_view>
#include <utility>

#include "driver/TextFile.h"
#include "gate/FileNames.h"
#include "message/Text.h"

namespace gate {

namespace {

// Skipped lines told one by one; beyond them only their count, so that a
// file of junk costs neither memory nor a flood of lines.
constexpr uint32_t kSkippedTold = 100;

class UsersReader {
 public:
  UsersReader(UserList& list, UsersReport* report, std::string where)
      : list_(list), report_(report), utf8_(report != nullptr && report->Utf8), where_(std::move(where)) {}

  // One line of gate.usr: a user, a comment, or a line skipped and said.
  void Line(uint32_t number, const std::string& line) {
    const WordSplit split = SplitWord(TrimView(line));
    if (split.Word.empty() || split.Word[0] == ';') return;
    GateUser user;
    if (!Address(number, line, split.Word, &user.Address)) return;
    user.Name = TrimBlanks(split.Rest);
    if (user.Name.size() > kMaxUserName) user.Name.resize(kMaxUserName);
    NameProblems(number, user.Name);
    AddUser(list_, user);
    if (report_) report_->Lines.push_back(number);
  }

  // Where more lines were skipped than told, their count.
  void End() {
    if (skipped_ <= kSkippedTold || !report_) return;
    report_->Say(where_ + ": " + std::to_string(skipped_ - kSkippedTold) +
                 " more lines skipped, whose first word is no address either");
  }

 private:
  void Problem(uint32_t line, const std::string& what) {
    if (report_) report_->Say(where_ + ":" + std::to_string(line) + ": " + what);
  }

  // The line's address; false, the line skipped, where it is none. An
  // address that reads as another would send the user's answers astray: it
  // is skipped like one that holds no address.
  bool Address(uint32_t number, const std::string& line, std::string_view word, FidoAddress* address) {
    const bool parsed = ParseAddress(word, *address);
    if (parsed && IsExactAddress(word)) return true;
    if (++skipped_ > kSkippedTold) return false;
    if (parsed) {
      Problem(number, InexactAddressText("address", std::string(word), "line skipped", utf8_));
      return false;
    }
    const bool bom = number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0;
    Problem(number, "line skipped: \"" + Printable(word, utf8_) + "\" is not an address" +
                        (bom ? " (the file begins with a UTF-8 byte-order mark; save it without one)"
                             : ""));
    return false;
  }

  // A name that can never match, or that an earlier line takes first.
  void NameProblems(uint32_t number, const std::string& name) {
    if (!name.empty() && name.back() == '\r') {
      Problem(number, "the name ends in a CR, so it matches no message: the file has CR LF "
                      "line ends and no final newline; end its last line");
    }
    if (!report_ || !report_->Hint) return;
    if (const uint32_t earlier = FindUser(list_, NameKey(name)); earlier != 0) {
      report_->Hinted(where_ + ":" + std::to_string(number) + ": the name \"" + Printable(name, utf8_) +
                      "\" is on line " + std::to_string(report_->Lines[earlier - 1]) +
                      " already, which is taken first: this line is never used");
    }
  }

  UserList& list_;
  UsersReport* report_;
  bool utf8_;
  std::string where_;
  uint32_t skipped_ = 0;
};

}  // namespace

void LoadUsers(UserList& list, IoErrorLatch& io, const std::string& home_dir,
               UsersReport* report) {
  InitUserList(list);
  const bool utf8 = report != nullptr && report->Utf8;
  const std::string path = home_dir + kUsersName;
  const std::string where = PrintablePath(io.NativePath(path), utf8);
  TextFile text;
  OpenText(io, text, path);
  if (io.Held() != 0 && report) {
    report->Unreadable = true;
    report->Say(where + ": cannot read gate.usr: " + io.ErrorText(io.Held()) +
                "; no message can be gated");
  }
  UsersReader reader(list, report, where);
  for (uint32_t number = 1; !TextAtEnd(io, text); ++number) reader.Line(number, ReadTextLine(io, text));
  if (io.Held() != 0 && report && !report->Unreadable) {
    report->ReadFailed = true;
    report->Say(where + ": reading gate.usr failed: " + io.ErrorText(io.Held()) +
                "; no message is gated in this run");
  }
  CloseText(io, text);
  reader.End();
}

}  // namespace gate
