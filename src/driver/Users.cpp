/*
 * Fills the user list from gate.usr, one user per line: an address, then the name in the rest of
 * the line. A line whose address fails the checks is told and skipped, and the reading goes on. A
 * failed open or read is flagged in the report, if there is one, so that the caller can tell a
 * partial list from a whole one.
 */
#include "driver/Users.h"

#include "driver/TextFile.h"
#include "gate/FileNames.h"
#include "message/Text.h"

namespace gate {

namespace {

// Skipped lines told one by one; beyond them only their count, so that a
// file of junk costs neither memory nor a flood of lines.
constexpr uint32_t kSkippedTold = 100;

}  // namespace

void LoadUsers(UserList& list, IoErrorLatch& io, const std::string& home_dir,
               UsersReport* report) {
  InitUserList(list);
  const bool utf8 = report != nullptr && report->Utf8;
  const std::string path = home_dir + kUsersName;
  const std::string where = PrintablePath(io.NativePath(path), utf8);
  auto problem = [&](uint32_t line, const std::string& what) {
    if (report) report->Say(where + ":" + std::to_string(line) + ": " + what);
  };
  TextFile text;
  OpenText(io, text, path);
  if (io.Held() != 0 && report) {
    report->Unreadable = true;
    report->Say(where + ": cannot read gate.usr: " + io.ErrorText(io.Held()) +
                "; no message can be gated");
  }
  uint32_t line_number = 0, skipped = 0;
  // After a failed open the latched code makes TextAtEnd true at once, so the list stays as
  // initialised.
  while (!TextAtEnd(io, text)) {
    ++line_number;
    const std::string line = ReadTextLine(io, text);
    const WordSplit split = SplitWord(TrimView(line));
    if (split.Word.empty() || split.Word[0] == ';') continue;
    GateUser user;
    // An address that reads as another would send the user's answers
    // astray: the line is skipped like one that holds no address.
    const std::string word(split.Word);
    const bool parsed = ParseAddress(split.Word, user.Address);
    if (!parsed || !IsExactAddress(split.Word)) {
      // Both kinds of bad address count towards the limit: of 103 such lines, 100 are told here
      // and the closing line says 3 more.
      if (++skipped > kSkippedTold) continue;
      if (parsed) {
        problem(line_number, InexactAddressText("address", word, "line skipped", utf8));
        continue;
      }
      const bool bom = line_number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0;
      problem(line_number, "line skipped: \"" + Printable(split.Word, utf8) + "\" is not an address" +
                               (bom ? " (the file begins with a UTF-8 byte-order mark; save it "
                                      "without one)"
                                    : ""));
      continue;
    }
    user.Name = TrimBlanks(split.Rest);
    // Cut before the lookup below, so that the name compared is the one stored.
    if (user.Name.size() > kMaxUserName) user.Name.resize(kMaxUserName);
    if (!user.Name.empty() && user.Name.back() == '\r') {
      problem(line_number, "the name ends in a CR, so it matches no message: the file has CR LF "
                           "line ends and no final newline; end its last line");
    }
    if (report && report->Hint) {
      // FindUser counts from 1, with 0 for no match, and Lines holds one line number per user
      // added, so match 1 is Lines[0]. Adding to the list without adding to Lines would make this
      // hint name a wrong line.
      if (const uint32_t earlier = FindUser(list, NameKey(user.Name)); earlier != 0) {
        report->Hinted(where + ":" + std::to_string(line_number) + ": the name \"" +
                       Printable(user.Name, utf8) + "\" is on line " +
                       std::to_string(report->Lines[earlier - 1]) +
                       " already, which is taken first: this line is never used");
      }
    }
    AddUser(list, user);
    if (report) report->Lines.push_back(line_number);
  }
  // A failed open leaves its code latched too; the Unreadable test keeps it from being told twice.
  if (io.Held() != 0 && report && !report->Unreadable) {
    report->ReadFailed = true;
    report->Say(where + ": reading gate.usr failed: " + io.ErrorText(io.Held()) +
                "; no message is gated in this run");
  }
  CloseText(io, text);
  if (skipped > kSkippedTold && report) {
    report->Say(where + ": " + std::to_string(skipped - kSkippedTold) +
                " more lines skipped, whose first word is no address either");
  }
}

}  // namespace gate
