/*
 * Checks how text lines are cut from raw bytes and how gate.cfg becomes a GateConfig. Both helpers
 * put the bytes under test into a real file in a temporary folder and read it back through
 * NativeFileSystem and an IoErrorLatch, so the tests cover the whole path from disk to value. The
 * line rules come first because the config cases lean on them: the 255-byte cut, the CR kept
 * without its LF and the Ctrl-Z end each show up again as a config result. The config tests
 * compare the return value, the console text and the parsed fields.
 */
#include "driver/Config.h"

#include <gtest/gtest.h>

#include "driver/TextFile.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

// Returns the lines a file of these bytes gives, asking for the end before each read, so an empty
// file makes no call to ReadTextLine.
std::vector<std::string> Lines(const Bytes& data) {
  test::TempDir dir;
  test::WriteFile(dir / "t.txt", data);
  NativeFileSystem files;
  IoErrorLatch io(files);
  TextFile text;
  OpenText(io, text, test::GatePath(dir / "t.txt"));
  std::vector<std::string> lines;
  while (!TextAtEnd(io, text)) lines.push_back(ReadTextLine(io, text));
  CloseText(io, text);
  // Without this check a failed open or read could pass for a short file and give a plausible
  // list.
  EXPECT_EQ(io.TakeIoError(), 0);
  return lines;
}

TEST(ReadTextLine, LineRules) {
  using L = std::vector<std::string>;
  EXPECT_EQ(Lines(""), L{});
  EXPECT_EQ(Lines("a\nb"), (L{"a", "b"}));
  EXPECT_EQ(Lines("a\nb\n"), (L{"a", "b"}));
  EXPECT_EQ(Lines("a\r\nb\r\n"), (L{"a", "b"}));
  // One CR goes with the LF; the CR before it is data.
  EXPECT_EQ(Lines("a\r\r\n"), (L{"a\r"}));
  EXPECT_EQ(Lines("a\r"), (L{"a\r"}));  // a CR at the very end stays
  EXPECT_EQ(Lines("a\rb\n"), (L{"a\rb"}));
  // LF ends a line rather than parting two, so two of them give two empty lines, not three.
  EXPECT_EQ(Lines("\n\n"), (L{"", ""}));
  // The literal is split because b is a hex digit and would otherwise join the escape.
  EXPECT_EQ(Lines("a\n\x1A" "b\n"), (L{"a"}));  // Ctrl-Z first in a line ends the file
  EXPECT_EQ(Lines("a\x1A" "b\n"), (L{"a\x1A" "b"}));
  // The 45 bytes past the 255th are dropped up to the LF; they do not come back as a line of their
  // own.
  EXPECT_EQ(Lines(Bytes(300, 'x') + "\ny"), (L{Bytes(255, 'x'), "y"}));
  EXPECT_EQ(Lines(Bytes(255, 'x') + "\r\n"), (L{Bytes(255, 'x')}));
  EXPECT_EQ(Lines(Bytes(254, 'x') + "\r\n"), (L{Bytes(254, 'x')}));
  // Here 4745 bytes are dropped, and z is still the second line.
  EXPECT_EQ(Lines(Bytes(5000, 'x') + "\r\n" + "z"), (L{Bytes(255, 'x'), "z"}));
}

// What one LoadConfig call left behind: its return value, the config it filled and the text it
// wrote to the console.
struct Loaded {
  bool Complete;
  GateConfig Config;
  std::string Console;
};

// A null cfg leaves the folder without gate.cfg, which differs from a pointer to empty bytes;
// report is handed on as it is, null included.
Loaded Load(const Bytes* cfg, FileReport* report = nullptr) {
  test::TempDir dir;
  if (cfg) test::WriteFile(dir / "gate.cfg", *cfg);
  NativeFileSystem files;
  IoErrorLatch io(files);
  test::RecordingConsole console;
  Loaded l{false, {}, ""};
  // Must be set before LoadConfig, which has no other argument that tells it where gate.cfg lies.
  l.Config.HomeDir = test::GatePath(dir.Path()) + "\\";
  l.Complete = LoadConfig(l.Config, io, console, report);
  l.Console = console.Out;
  return l;
}

// The console text when no key is found. An absent file, an empty one and a binary one all give
// it.
const char* const kAllMissing =
    "\"Address\" not found!\r\n\"FidoGate\" not found!\r\n\"MyFidoAddress\" not found!\r\n"
    "\"NetMail\" not found!\r\nError in gate.cfg\r\n";

// Keys match in either case, and a run of blanks or a tab parts key from value. The address fields
// are zone, net, node and point, so 2:5020/1000.7 gives {2, 5020, 1000, 7} and an address without
// a point gets 0.
TEST(LoadConfig, ExampleFile) {
  Bytes cfg =
      "; gate configuration\r\nADDRESS 99:100/1\r\nFidoGate   2:5020/1000\r\n"
      "MyFidoAddress\t2:5020/1000.7\r\nNetMail C:\\FIDO\\NETMAIL\r\n";
  Loaded l = Load(&cfg);
  ASSERT_TRUE(l.Complete);
  EXPECT_EQ(l.Console, "");
  EXPECT_EQ(l.Config.OwnAddress, (FidoAddress{99, 100, 1, 0}));
  EXPECT_EQ(l.Config.OwnAddressText, "99:100/1");
  EXPECT_EQ(l.Config.FidoGateAddress, (FidoAddress{2, 5020, 1000, 0}));
  EXPECT_EQ(l.Config.MyFidoAddress, (FidoAddress{2, 5020, 1000, 7}));
  EXPECT_EQ(l.Config.MyFidoAddressText, "2:5020/1000.7");
  EXPECT_EQ(l.Config.NetMailDir, "C:\\FIDO\\NETMAIL\\");
}

// The order is that of the keys in the console text, not of lines in the file. A key counts as
// found once its value is taken, so "2:5020/1" with a CR left on it leaves Address missing just as
// an absent line does.
TEST(LoadConfig, MissingKeysAreReportedInOrder) {
  struct Case {
    const char* what;
    Bytes cfg;
    std::string console;
  } cases[] = {
      {"empty file", "", kAllMissing},
      {"binary file", Bytes("\0\xFF\x01\x02\n\x80", 6), kAllMissing},
      {"only ADDRESS and NETMAIL", "ADDRESS 1:1/1\nNETMAIL x\n",
       "\"FidoGate\" not found!\r\n\"MyFidoAddress\" not found!\r\nError in gate.cfg\r\n"},
      {"key=value is one word", "ADDRESS=2:5020/1\nFIDOGATE 1:1/1\nMYFIDOADDRESS 1:1/1\nNETMAIL x",
       "\"Address\" not found!\r\nError in gate.cfg\r\n"},
      {"commented key", ";ADDRESS 2:5020/1\nFIDOGATE 1:1/1\nMYFIDOADDRESS 1:1/1\nNETMAIL x",
       "\"Address\" not found!\r\nError in gate.cfg\r\n"},
      {"value that does not parse", "ADDRESS netmail\nFIDOGATE 1:1/1\nMYFIDOADDRESS 1:1/1\n",
       "\"Address\" not found!\r\n\"NetMail\" not found!\r\nError in gate.cfg\r\n"},
      {"CR CR LF keeps a CR in the value",
       "ADDRESS 2:5020/1\r\r\nFIDOGATE 1:1/1\nMYFIDOADDRESS 1:1/1\nNETMAIL x",
       "\"Address\" not found!\r\nError in gate.cfg\r\n"},
      {"Ctrl-Z ends the file", "ADDRESS 1:1/1\nFIDOGATE 1:1/1\n\x1AMYFIDOADDRESS 1:1/1\nNETMAIL x",
       "\"MyFidoAddress\" not found!\r\n\"NetMail\" not found!\r\nError in gate.cfg\r\n"},
      {"a line of megabytes", Bytes(4 << 20, 'A') + "\nFIDOGATE 1:1/1\n",
       "\"Address\" not found!\r\n\"MyFidoAddress\" not found!\r\n\"NetMail\" not found!\r\n"
       "Error in gate.cfg\r\n"},
  };
  for (const Case& c : cases) {
    Loaded l = Load(&c.cfg);
    EXPECT_FALSE(l.Complete) << c.what;
    EXPECT_EQ(l.Console, c.console) << c.what;
  }
  Loaded missing = Load(nullptr);
  EXPECT_FALSE(missing.Complete);
  EXPECT_EQ(missing.Console, kAllMissing);
}

// Repeated keys: the later value wins if it can be taken. The bare myFidoAddress does no harm
// because the last line supplies 2:5020/1.1, after an unknown key and an overlong line have been
// passed over.
TEST(LoadConfig, ValueRules) {
  Bytes cfg =
      "address 2:5020/1 ; the gate\n"
      "ADDRESS x\n"               // found stays, address stays, text changes
      "Fidogate 2:5020/1\n"
      "FIDOGATE 2:5020/2\n"       // the second wins
      "myFidoAddress\n"           // empty value: not taken
      "netmail c:\\fido\\netmail\n"
      "junk key ignored\n"
      + Bytes(300, 'z') + "\n"
      "MYFIDOADDRESS 2:5020/1.1\n";
  Loaded l = Load(&cfg);
  ASSERT_TRUE(l.Complete) << l.Console;
  EXPECT_EQ(l.Config.OwnAddress, (FidoAddress{2, 5020, 1, 0}));
  // Text and address are stored separately, so after a refused value they can disagree.
  EXPECT_EQ(l.Config.OwnAddressText, "x");
  EXPECT_EQ(l.Config.FidoGateAddress, (FidoAddress{2, 5020, 2, 0}));
  EXPECT_EQ(l.Config.MyFidoAddress, (FidoAddress{2, 5020, 1, 1}));
  EXPECT_EQ(l.Config.NetMailDir, "c:\\fido\\netmail\\");

  // A closing backslash is not doubled, but a closing slash does not count as one and gets a
  // backslash after it. In the last case the line is cut to 255 bytes: "NETMAIL " takes 8, so 247
  // of the 260 letters remain, and the backslash is added after the cut.
  struct Dir {
    Bytes line;
    std::string want;
  } dirs[] = {{"NETMAIL C:\\FIDO\\NETMAIL\\", "C:\\FIDO\\NETMAIL\\"},
              {"NETMAIL C:/FIDO/NETMAIL/", "C:/FIDO/NETMAIL/\\"},
              {"NETMAIL", "\\"},
              {"NETMAIL " + Bytes(260, 'd'), Bytes(247, 'd') + "\\"}};
  for (const Dir& d : dirs) {
    Bytes text = "ADDRESS 1:1/1\nFIDOGATE 1:1/2\nMYFIDOADDRESS 1:1/3\n" + d.line + "\n";
    Loaded dl = Load(&text);
    EXPECT_TRUE(dl.Complete);
    EXPECT_EQ(dl.Config.NetMailDir, d.want) << d.line;
  }
}

// An address that reads as something else than written would send mail to
// 0:0/0 or a wrapped number: it is not taken, and alone it leaves its key
// missing. Its text still goes to the Via line.
TEST(LoadConfig, AddressesThatReadAsOthersAreNotTaken) {
  // Supplies the other three keys, so that ADDRESS alone decides whether the load is complete.
  const char* const kRest = "FIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL x\n";
  struct Case {
    const char* value;
    bool taken;
  } cases[] = {
      {"", false},          {"5020/1000", false},    {"100/7.1", false},
      {"2:5020/99999", false}, {"2:5020:1000", false}, {"70000:1/1", false},
      {"2:5020/1000.", false}, {"99:100/1", true},     {"099:0100/001", true},
      {"99:100/1.0", true},
  };
  for (const Case& c : cases) {
    Bytes cfg = "ADDRESS " + std::string(c.value) + "\n" + kRest;
    Loaded l = Load(&cfg);
    EXPECT_EQ(l.Complete, c.taken) << c.value;
    EXPECT_EQ(l.Console, c.taken ? "" : "\"Address\" not found!\r\nError in gate.cfg\r\n") << c.value;
    EXPECT_EQ(l.Config.OwnAddressText, c.value);
    if (c.taken) {
      // The accepted spellings differ just in leading zeros or a point of 0, so they give the same
      // four numbers.
      EXPECT_EQ(l.Config.OwnAddress, (FidoAddress{99, 100, 1, 0})) << c.value;
    }
  }
  // A refused value after a taken one leaves the address as it was.
  Bytes cfg = std::string("ADDRESS 99:100/1\nADDRESS 100/2\n") + kRest;
  Loaded l = Load(&cfg);
  ASSERT_TRUE(l.Complete);
  EXPECT_EQ(l.Config.OwnAddress, (FidoAddress{99, 100, 1, 0}));
  EXPECT_EQ(l.Config.OwnAddressText, "100/2");
}

// NOINTL is optional and a bad value does not stop the load. The last line decides even when it is
// bad: HEADER followed by a bare NOINTL ends as Skip, with a problem reported.
TEST(LoadConfig, NoIntlTakesHeaderOrSkip) {
  const std::string base =
      "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL x\n";
  struct Case {
    const char* lines;
    NoIntlRule want;
    bool problem;
  } cases[] = {
      {"", NoIntlRule::Skip, false},
      {"NOINTL HEADER\n", NoIntlRule::Header, false},
      {"nointl header\n", NoIntlRule::Header, false},
      {"NoIntl Skip\n", NoIntlRule::Skip, false},
      {"NOINTL HEADER\nNOINTL SKIP\n", NoIntlRule::Skip, false},
      {"NOINTL yes\n", NoIntlRule::Skip, true},
      {"NOINTL HEADER\nNOINTL\n", NoIntlRule::Skip, true},
  };
  for (const Case& c : cases) {
    Bytes cfg = base + c.lines;
    FileReport report;
    std::string said;
    // Collects the reported lines; it must be in place before Load runs.
    report.Problem = [&](const std::string& line) { said += line + "\n"; };
    Loaded l = Load(&cfg, &report);
    ASSERT_TRUE(l.Complete) << c.lines;
    EXPECT_EQ(l.Config.NoIntl, c.want) << c.lines;
    EXPECT_EQ(!said.empty(), c.problem) << c.lines << said;
    if (c.problem) {
      EXPECT_NE(said.find("SKIP is taken"), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace gate
