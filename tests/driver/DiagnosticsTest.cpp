// What a sysop is told on stderr about a set-up that cannot work: one line
// for each mistake, naming the file and the line. Standard output and the
// exit code stay as they are.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

// One row of the table below. The set-up is a plain function pointer, so its lambda can capture
// nothing and must get all it needs from the home it is given.
struct Case {
  // Printed with a failed expectation, to tell which row it came from.
  const char* what;
  // Sets up the home folder; returns the stderr the run must give.
  std::string (*setup)(test::GateHome& home);
  // The exit code wanted. In the table 5 goes with a gate.cfg that cannot be used, 78 with users
  // or a netmail folder that cannot be read, and 0 with mistakes the run gets past. It also picks
  // the check made on standard output.
  int code;
};

// A single well-formed user line, for rows whose mistake lies elsewhere: it adds nothing to
// stderr.
const char* const kUsers = "99:100/5 Anna\n";

// Gives four lines with NETMAIL as the fourth, which is why messages about that value say ":4:".
// The last line has no newline: callers add one, or leave it out on purpose.
std::string Config(test::GateHome&, const std::string& netmail) {
  return "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL " +
         netmail;
}

// Asks the file system of a throwaway home for the wording, so the expected lines follow the
// system's own error text and don't spell it out here.
std::string Text(int code) { return test::GateHome().Faults.ErrorText(code); }

TEST(Diagnostics, EachSetUpMistakeGetsItsLine) {
  const Case cases[] = {
      {"gate.cfg missing",
       [](test::GateHome& h) {
         // Just the users are written; the absent gate.cfg is the mistake.
         h.WriteUsers(kUsers);
         return h.Home("gate.cfg") + ": cannot read gate.cfg: " + Text(ENOENT) +
                " (the gate reads it beside its program file)\n";
       },
       5},
      {"GATE.CFG in capitals",
       [](test::GateHome& h) {
         // Needs a file system that tells capitals from small letters. Elsewhere opening gate.cfg
         // would find this file, and neither line would appear.
         test::WriteFile(h.Home("GATE.CFG"), Config(h, h.Net) + "\n");
         return h.Home("gate.cfg") + ": cannot read gate.cfg: " + Text(ENOENT) +
                " (the gate reads it beside its program file)\n" + h.Home("GATE.CFG") +
                ": the gate reads gate.cfg, in small letters; rename it\n";
       },
       5},
      {"an address with a domain",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), "; cfg\nADDRESS 2:5020/1000@fidonet\nFIDOGATE "
                                             "2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\nNETMAIL " +
                                                 h.Net + "\n");
         return h.Home("gate.cfg") + ":2: ADDRESS value \"2:5020/1000@fidonet\" is not an address; not taken: "
                                     "write zone:net/node or zone:net/node.point\n" +
                h.Home("gate.cfg") + ": ADDRESS is missing, so the gate stops (exit 5)\n";
       },
       5},
      {"addresses that read as others",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), "ADDRESS 99:100/1\nFIDOGATE 5020/1000\nMYFIDOADDRESS "
                                             "2:5020:1000\nNETMAIL " + h.Net + "\n");
         // Both values can be read as some address, but not the one written, so the message shows
         // what came out. All refused values are reported first, in line order, and the missing
         // keys after them.
         const std::string fix = ", not as written; not taken: write zone:net/node or zone:net/node.point\n";
         return h.Home("gate.cfg") + ":2: FIDOGATE value \"5020/1000\" reads as 0:0/0.0" + fix +
                h.Home("gate.cfg") + ":3: MYFIDOADDRESS value \"2:5020:1000\" reads as 2:0/0.0" + fix +
                h.Home("gate.cfg") + ": FIDOGATE is missing, so the gate stops (exit 5)\n" +
                h.Home("gate.cfg") + ": MYFIDOADDRESS is missing, so the gate stops (exit 5)\n";
       },
       5},
      {"an address key without a value",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), "ADDRESS\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS "
                                             "2:5020/1000.7\nNETMAIL " + h.Net + "\n");
         return h.Home("gate.cfg") + ":1: ADDRESS has no value; not taken\n" + h.Home("gate.cfg") +
                ": ADDRESS is missing, so the gate stops (exit 5)\n";
       },
       5},
      {"users whose addresses read as others",
       [](test::GateHome& h) {
         h.WriteConfig();
         // 99999 does not fit 16 bits: 99999 - 65536 = 34463, the node shown below. The third line
         // differs from its plain form just by leading zeros and a point of 0, which name the same
         // address, so it draws no message.
         h.WriteUsers("100/7.1 Carl\n2:5020/99999 Dora\n02:05020/01000.0 Eve\n");
         const std::string fix = ", not as written; line skipped: write zone:net/node or "
                                 "zone:net/node.point\n";
         return h.Home("gate.usr") + ":1: address \"100/7.1\" reads as 0:0/0.0" + fix +
                h.Home("gate.usr") + ":2: address \"2:5020/99999\" reads as 2:5020/34463.0" + fix;
       },
       0},
      {"a key misspelt",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), "ADDRESS 99:100/1\nFIDO-GATE 2:5020/1000\nMYFIDOADDRESS "
                                             "2:5020/1000.7\nNETMAIL " + h.Net + "\n");
         // The misspelt key gets no line of its own: it is named within the message about the key
         // that is missing.
         return h.Home("gate.cfg") + ": FIDOGATE is missing, so the gate stops (exit 5); line 2 has "
                                     "the unknown key \"FIDO-GATE\": write FIDOGATE\n";
       },
       5},
      {"a byte-order mark before the first key",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), "\xEF\xBB\xBF" + Config(h, h.Net) + "\n");
         // The literal is split after \xBF because a hex escape takes every hex digit that
         // follows, and the A and D of ADDRESS are hex digits.
         return h.Home("gate.cfg") + ":1: the file begins with a UTF-8 byte-order mark, which hides "
                                     "the key of this line; save it without one\n" +
                h.Home("gate.cfg") + ": ADDRESS is missing, so the gate stops (exit 5); line 1 has "
                                     "the unknown key \"\xEF\xBB\xBF" "ADDRESS\": write ADDRESS\n";
       },
       5},
      {"a byte-order mark before a comment is no problem",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), "\xEF\xBB\xBF; my config\n" + Config(h, h.Net) + "\n");
         h.WriteUsers(kUsers);
         return std::string();
       },
       0},
      {"gate.cfg cannot be read after its open",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), Config(h, h.Net) + "\n");
         h.WriteUsers(kUsers);
         // The fault is set on the read and not on the open, so the wording is "reading gate.cfg
         // failed" and not "cannot read gate.cfg".
         h.Faults.FailNext(test::FileOp::Read, EIO, "gate.cfg");
         return h.Home("gate.cfg") + ": reading gate.cfg failed: " + Text(EIO) + "\n";
       },
       5},
      {"gate.usr cannot be read after its open",
       [](test::GateHome& h) {
         h.WriteConfig();
         h.WriteUsers(kUsers);
         // The same fault on the users' file ends in 78 and not 5, since the configuration itself
         // was read in full.
         h.Faults.FailNext(test::FileOp::Read, EIO, "gate.usr");
         return h.Home("gate.usr") + ": reading gate.usr failed: " + Text(EIO) +
                "; no message is gated in this run\n";
       },
       78},
      {"the listing of the netmail folder fails",
       [](test::GateHome& h) {
         h.WriteConfig();
         h.WriteUsers(kUsers);
         h.Faults.ListingFailsWith = EIO;
         return h.Net + "/: listing the netmail folder failed: " + Text(EIO) +
                "; the messages not listed yet are left for the next run\n";
       },
       78},
      {"a netmail folder in quotes, as the tosser writes it",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), Config(h, "\"" + h.Net + "\"") + "\n");
         h.WriteUsers(kUsers);
         // Two quotes stand at each end: one belongs to the message, the other to the value. With
         // its quote the path no longer begins with a slash, so it counts as relative and the hint
         // about the starting folder follows.
         return h.Home("gate.cfg") + ":4: the NETMAIL value \"\"" + h.Net +
                "\"\" is in double quotes, which are taken as part of the path: remove the quotes\n" +
                "\"" + h.Net + "\"/: cannot search the netmail folder: " + Text(ENOENT) +
                " (a relative NETMAIL counts from the folder the gate is started in)\n";
       },
       78},
      {"a control byte in a value is never shown raw",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS "
                                             "\x1b]52;c;x\x07\nNETMAIL " + h.Net + "\n");
         // The doubled backslashes expect the four visible characters \x1b and \x07, in place of
         // the raw bytes written to the file above.
         return h.Home("gate.cfg") + ":3: MYFIDOADDRESS value \"\\x1b]52;c;x\\x07\" is not an "
                                     "address; not taken: write zone:net/node or zone:net/node.point\n" +
                h.Home("gate.cfg") + ": MYFIDOADDRESS is missing, so the gate stops (exit 5)\n";
       },
       5},
      {"a gate.usr of junk",
       [](test::GateHome& h) {
         h.WriteConfig();
         std::string users = "99:100/5 Anna\n", want;
         for (int i = 2; i <= 151; ++i) {
           users += "junk\n";
           if (i <= 101) want += h.Home("gate.usr") + ":" + std::to_string(i) +
                                 ": line skipped: \"junk\" is not an address\n";
         }
         h.WriteUsers(users);
         return want + h.Home("gate.usr") + ": 50 more lines skipped, whose first word is no "
                                            "address either\n";
       },
       0},
      {"a CR LF gate.cfg without a final newline",
       [](test::GateHome& h) {
         std::string cfg = Config(h, h.Net);
         // After the insert the LF has moved to at + 1, so the search goes on from at + 2. From at
         // + 1 it would find the same LF again and never end.
         for (size_t at = cfg.find('\n'); at != std::string::npos; at = cfg.find('\n', at + 2))
           cfg.insert(at, "\r");
         // The last line ends in a lone CR. The three lines before it end in CR LF and cause no
         // message, but this CR stays in the NETMAIL value and shows as \x0d in the path.
         test::WriteFile(h.Home("gate.cfg"), cfg + "\r");
         h.WriteUsers(kUsers);
         return h.Home("gate.cfg") + ":4: the NETMAIL value ends in a CR: the file has CR LF line "
                                     "ends and no final newline; end its last line\n" +
                h.Net + "\\x0d/: cannot search the netmail folder: " + Text(ENOENT) + "\n";
       },
       78},
      {"a blank in the netmail path",
       [](test::GateHome& h) {
         // The first word is the real netmail folder, so the run goes on with it and ends in 0.
         test::WriteFile(h.Home("gate.cfg"), Config(h, h.Net + " mail") + "\n");
         h.WriteUsers(kUsers);
         return h.Home("gate.cfg") + ":4: NETMAIL takes one word; \"mail\" after it is ignored "
                                     "(a path cannot hold blanks)\n";
       },
       0},
      {"a missing netmail folder",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), Config(h, h.Net + "x") + "\n");
         h.WriteUsers(kUsers);
         // No hint about the starting folder is wanted here, unlike for the relative path in the
         // next row.
         return h.Net + "x/: cannot search the netmail folder: " + Text(ENOENT) + "\n";
       },
       78},
      {"a relative netmail folder that is not there",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), Config(h, "no-such-netmail") + "\n");
         h.WriteUsers(kUsers);
         return "no-such-netmail/: cannot search the netmail folder: " + Text(ENOENT) +
                " (a relative NETMAIL counts from the folder the gate is started in)\n";
       },
       78},
      {"a netmail folder that is a file",
       [](test::GateHome& h) {
         // The path exists but is no folder, so the error is ENOTDIR and not ENOENT.
         test::WriteFile(h.Home("file"), "x");
         test::WriteFile(h.Home("gate.cfg"), Config(h, h.Home("file")) + "\n");
         h.WriteUsers(kUsers);
         return h.Home("file") + "/: cannot search the netmail folder: " + Text(ENOTDIR) + "\n";
       },
       78},
      {"gate.usr missing",
       [](test::GateHome& h) {
         h.WriteConfig();
         return h.Home("gate.usr") + ": cannot read gate.usr: " + Text(ENOENT) +
                "; no message can be gated\n";
       },
       78},
      // Every problem of the set-up in one run: the folders are looked at
      // even without the users.
      {"gate.usr missing, the netmail folder too, and a gate.tmp",
       [](test::GateHome& h) {
         test::WriteFile(h.Home("gate.cfg"), Config(h, h.Net + "x") + "\n");
         test::WriteFile(h.Home("gate.tmp"), "old");
         // The order is part of what is checked: the users first, then the leftover file, then the
         // netmail folder. The three bytes of "old" are too few for a message header, hence the
         // wording.
         return h.Home("gate.usr") + ": cannot read gate.usr: " + Text(ENOENT) +
                "; no message can be gated\n" + h.Home("gate.tmp") +
                ": left by an earlier version of the gate, holding no whole message header; left "
                "alone: if that message is missing from the netmail folder, move this file back "
                "there as a *.MSG\n" +
                h.Net + "x/: cannot search the netmail folder: " + Text(ENOENT) + "\n";
       },
       78},
      {"GATE.USR in capitals",
       [](test::GateHome& h) {
         h.WriteConfig();
         test::WriteFile(h.Home("GATE.USR"), kUsers);
         // The failed open is reported first, under the small-letter name, and the hint comes
         // second, under the name that was found.
         return h.Home("gate.usr") + ": cannot read gate.usr: " + Text(ENOENT) +
                "; no message can be gated\n" + h.Home("GATE.USR") +
                ": the gate reads gate.usr, in small letters; rename it\n";
       },
       78},
      {"a byte-order mark before the first user",
       [](test::GateHome& h) {
         h.WriteConfig();
         // Split for the same reason as above: the digits of 99 would be taken into the escape.
         // Anna's line is lost to the mark, but Bob's is still good, so the run ends in 0.
         h.WriteUsers("\xEF\xBB\xBF" "99:100/5 Anna\n99:100/6 Bob\n");
         return h.Home("gate.usr") + ":1: line skipped: \"\xEF\xBB\xBF" "99:100/5\" is not an "
                "address (the file begins with a UTF-8 byte-order mark; save it without one)\n";
       },
       0},
      {"a line that does not begin with an address",
       [](test::GateHome& h) {
         h.WriteConfig();
         h.WriteUsers("; users\n99:100/5 Anna\n\nJane Roe 2:5020/1\n");
         return h.Home("gate.usr") + ":4: line skipped: \"Jane\" is not an address\n";
       },
       0},
      {"a CR LF gate.usr without a final newline",
       [](test::GateHome& h) {
         h.WriteConfig();
         // Anna's CR goes with its LF as a line end. Bob's has no LF after it, so it becomes part
         // of the name; the line is kept, and the message warns that the name can match nothing.
         h.WriteUsers("99:100/5 Anna\r\n99:100/6 Bob\r");
         return h.Home("gate.usr") + ":2: the name ends in a CR, so it matches no message: the "
                                     "file has CR LF line ends and no final newline; end its "
                                     "last line\n";
       },
       0},
  };
  for (const Case& c : cases) {
    // A new home for each row, so that no file or planted fault carries over to the next.
    test::GateHome home;
    const std::string want = c.setup(home);
    // Neither name is in any row's gate.usr, so the message adds nothing to the output and what
    // stderr holds comes from the set-up alone.
    home.WriteMessage("1.MSG", test::BuildMessage({"Nobody", "Else", "s", 0, "Hi\r"}));
    EXPECT_EQ(home.Run(), c.code) << c.what;
    // The whole text is compared, so an extra, missing or misplaced line fails the row too.
    EXPECT_EQ(home.Console.Err, want) << c.what;
    // A run that gets past gate.cfg prints just the banner, whatever went to stderr. One that
    // stops there must also have its error line on standard output, where the rest of the text is
    // left open.
    if (c.code != 5) {
      EXPECT_EQ(home.Console.Out, "\r\nTelkaro'S Gate v1.01\r\n") << c.what;
    } else {
      EXPECT_NE(home.Console.Out.find("Error in gate.cfg\r\n"), std::string::npos) << c.what;
    }
  }
}

// The counterpart of the table: the message comes from a listed user at her listed address, so
// there is something to gate, and the comment in gate.usr must not be taken for a mistake.
TEST(Diagnostics, AHealthyRunIsSilent) {
  test::GateHome home;
  home.WriteConfig();
  home.WriteUsers("; users\n99:100/5 Anna\n");
  home.WriteMessage("1.MSG", test::BuildMessage({"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"}));
  EXPECT_EQ(home.Run(), 0);
  EXPECT_EQ(home.Console.Err, "");
}

}  // namespace
}  // namespace gate
