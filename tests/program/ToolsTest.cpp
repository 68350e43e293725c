// msgdump and gatecheck as a sysop runs them, on POSIX and under wine:
// nothing that comes from the network reaches the terminal raw, a body
// without its NUL is flagged, and the usage is as documented.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

struct Output {
  int code;
  std::string text;  // standard output and error together
};

Output RunTool(const std::string& program, const std::string& args, const test::TempDir& dir) {
  const std::string out = dir / "tool.out";
#ifdef _WIN32
  const std::string command = "\"\"" + program + "\" " + args + " > \"" + out + "\" 2>&1\"";
  const int code = std::system(command.c_str());
  // The C runtime writes text with CR LF line ends.
  std::string text = test::ReadFile(out), lf;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  return {code, lf};
#else
  // `program` may begin with settings of the environment.
  const size_t blank = program.rfind(' ');
  const std::string command = (blank == std::string::npos ? "" : program.substr(0, blank + 1)) + "'" +
                              program.substr(blank == std::string::npos ? 0 : blank + 1) + "' " +
                              args + " > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return {code, test::ReadFile(out)};
#endif
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The first byte that a terminal would act on: a C0 control but the line
// end, DEL, or an 8-bit control.
int RawControl(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return c;
  return -1;
}

TEST(Msgdump, NothingFromAMessageIsPrintedRawAndTheNulIsChecked) {
  test::TempDir dir;
  // OSC 52 writes the clipboard, ESC [2J clears the screen, CSI as one
  // 8-bit byte, a backspace, a bell; in the body text that poses as a ^A
  // line and as a CR.
  const Bytes hostile = test::BuildMessage(
      {"Carl\x1b]52;c;eA==\x07", "Dora\x1b[2J", "Re: \x9b" "31m\x08", 0,
       "\x01INTL 1:1/1 2:2/2\r^AINTL 9:9/9 9:9/9\\r\x7f\x9d text\x1b]0;title\x07\r", false});
  test::WriteFile(dir / "1.MSG", hostile);
  test::WriteFile(dir / "2.MSG", test::BuildMessage({"A", "B", "s", 0, "Hi\r"}) + "xyz");
  Output o = RunTool(MSGDUMP_PROGRAM, Quoted(dir / "1.MSG") + " " + Quoted(dir / "2.MSG"), dir);
  EXPECT_EQ(o.code, 0) << o.text;
  EXPECT_EQ(RawControl(o.text), -1) << o.text;
  EXPECT_NE(o.text.find("from    Carl\\x1b]52;c;eA==\\x07\n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("subject Re: \\x9b31m\\x08\n"), std::string::npos) << o.text;
  // A ^ and a \ of the text are escaped: only the real control byte is ^A.
  EXPECT_NE(o.text.find("^AINTL 1:1/1 2:2/2\\r"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("\\^AINTL 9:9/9 9:9/9\\\\r\\x7f\\x9d text^[]0;title^G\\r"), std::string::npos)
      << o.text;
  EXPECT_NE(o.text.find("the body has no terminating NUL"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("3 bytes follow the terminating NUL at offset 193"), std::string::npos)
      << o.text;
  // Every byte from 0x80 up, when asked.
  test::WriteFile(dir / "3.MSG", test::BuildMessage({"J\xc3\xbcrgen", "B", "s", 0, "Gr\xc3\xbc\xc3\x9f\r"}));
  o = RunTool(MSGDUMP_PROGRAM, "--escape-8bit " + Quoted(dir / "3.MSG"), dir);
  EXPECT_NE(o.text.find("from    J\\xc3\\xbcrgen\n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("Gr\\xc3\\xbc\\xc3\\x9f\\r"), std::string::npos) << o.text;
  EXPECT_EQ(RunTool(MSGDUMP_PROGRAM, "", dir).code, 2);
}

#ifndef _WIN32
TEST(Msgdump, TextInTheMessagesCharsetIsShownInTheLocales) {
  test::TempDir dir;
  // A name and "Privet" in CP866, which the CHRS line names.
  test::WriteFile(dir / "1.MSG",
                  test::BuildMessage({"\x88\xa2\xa0\xad", "B", "s", 0,
                                      "\x01" "CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2\r"}));
  Output o = RunTool("LC_ALL=C.UTF-8 " + std::string(MSGDUMP_PROGRAM), Quoted(dir / "1.MSG"), dir);
  // The name as its bytes are, which the gate matches; only the text is
  // converted.
  EXPECT_NE(o.text.find("from    \\x88\\xa2\\xa0\\xad\n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\\r"), std::string::npos)
      << o.text;
  EXPECT_NE(o.text.find("charset CP866, its text shown in the locale's"), std::string::npos) << o.text;
  // In the C locale, as cron starts programs, nothing is converted.
  o = RunTool("LC_ALL=C " + std::string(MSGDUMP_PROGRAM), Quoted(dir / "1.MSG"), dir);
  EXPECT_NE(o.text.find("from    \\x88\xa2\xa0\xad\n"), std::string::npos) << o.text;
}

// Text is converted once, however many pieces it is read in; names and
// control lines are never converted, so that what is shown is what the
// gate matches.
TEST(Msgdump, TextIsConvertedOnceAndNamesAndControlLinesNever) {
  test::TempDir dir;
  test::WriteFile(dir / "1.MSG", test::BuildMessage({"A", "B", "s", 0,
                                                     "\x01" "CHRS: CP437 2\r" + Bytes(70000, '\x82') + "\r"}));
  Output o = RunTool("LC_ALL=C.UTF-8 " + std::string(MSGDUMP_PROGRAM), Quoted(dir / "1.MSG"), dir);
  size_t accents = 0;
  for (size_t at = o.text.find("\xc3\xa9"); at != std::string::npos; at = o.text.find("\xc3\xa9", at + 2))
    ++accents;
  EXPECT_EQ(accents, 70000u);
  EXPECT_EQ(o.text.find("\xe2\x94\x9c"), std::string::npos) << "converted twice";  // U+251C
  test::WriteFile(dir / "2.MSG", test::BuildMessage({"+AEEAbgBuAGE- Berg", "B", "s", 0,
                                                     "\x01" "CHRS: UTF-7 2\r\x01MSGID: +AEEA-\rHi\r"}));
  o = RunTool("LC_ALL=C.UTF-8 " + std::string(MSGDUMP_PROGRAM), Quoted(dir / "2.MSG"), dir);
  EXPECT_NE(o.text.find("from    +AEEAbgBuAGE- Berg\n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("^AMSGID: +AEEA-\\r"), std::string::npos) << o.text;
  o = RunTool(MSGDUMP_PROGRAM, "--version", dir);
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.text.find("Telkaro'S Gate v1.01"), std::string::npos) << o.text;
}
#endif

TEST(Gatecheck, UsageHelpAndVersion) {
  test::TempDir dir;
  Output o = RunTool(GATECHECK_PROGRAM, "--help", dir);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.text.rfind("usage: gatecheck [--escape-8bit] [--crashmail PREFS] [--binkd CONF] [--cycle SETTINGS] [HOME]\n", 0), 0u) << o.text;
  for (const char* option : {"--version", "-V"}) {
    o = RunTool(GATECHECK_PROGRAM, option, dir);
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.text.find("Telkaro'S Gate v1.01"), std::string::npos) << o.text;
  }
  EXPECT_EQ(RunTool(GATECHECK_PROGRAM, "--bogus", dir).code, 2);
  EXPECT_EQ(RunTool(GATECHECK_PROGRAM, "a b", dir).code, 2);
}

TEST(Gatecheck, JudgesAHomeAndPrintsNothingRaw) {
  test::TempDir home;
  test::MakeDir(home / "net");
  test::WriteFile(home / "gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS "
                                     "2:5020/1000.7\nNETMAIL " + (home / "net") + "\n");
  // A user's name is shown with the users: its escape sequence must not be.
  test::WriteFile(home / "gate.usr",
                  "99:100/5 Anna Berg\n99:100/7 Carl   von Dorn\n99:100/8 Mallory\x1b]0;title\x07\n");
  test::WriteFile(home / "net" + test::kSep + "1.MSG",
                  test::BuildMessage({"Anna Berg", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"}));
  test::WriteFile(home / "net" + test::kSep + "2.MSG",
                  test::BuildMessage({"Carl von Dorn", "Eve\x1b[2J", "s", 0, "\x01INTL 99:100/1 99:100/7\rHi\r"}));
  const Output o = RunTool(GATECHECK_PROGRAM, Quoted(home.Path()), home);
  EXPECT_EQ(o.code, 0) << o.text;
  EXPECT_EQ(RawControl(o.text), -1) << o.text;
  EXPECT_NE(o.text.find("Mallory\\x1b]0;title\\x07\n"), std::string::npos) << o.text;
  EXPECT_NE(o.text.find("  1.MSG: To Gate, user Anna Berg: would go to 2:5020/1000.0 from "
                        "2:5020/1000.7\n"),
            std::string::npos)
      << o.text;
  // A name that differs only in blanks is named for the message left alone.
  EXPECT_NE(o.text.find("  2.MSG: left alone: no user's name matches; the user \"Carl   von Dorn\" "
                        "on line 2 differs only in blanks, letter case or 8-bit letters\n"),
            std::string::npos)
      << o.text;
  EXPECT_NE(o.text.find("\n1 To Gate, 0 From Gate, 1 left alone, 0 problems\n"), std::string::npos)
      << o.text;
}

}  // namespace
}  // namespace gate
