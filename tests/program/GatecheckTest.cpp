// gatecheck and the gate on the same folders: every message the dry run
// says would go is gated, every other one is left alone, and the dry run
// itself changes no byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

#include "message/MessageHeader.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

// Every file under `root` (folders by name), with its bytes.
std::map<std::string, Bytes> Snapshot(const std::string& root) {
  // Names are relative to root, since the recursion puts the folder's name before what it finds
  // below. The map lets two snapshots be compared with ==, so a file added, removed, renamed or
  // rewritten shows up.
  std::map<std::string, Bytes> files;
  for (const std::string& name : test::ListDir(root)) {
    const std::string path = root + "/" + name;
    struct stat st;
    // lstat does not follow links, so a link is recorded as special rather than read through to
    // its target.
    lstat(path.c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      // The folder gets an entry of its own, or an empty one that came or went would not be
      // noticed. The slash keeps it apart from a file of that name.
      files[name + "/"] = "";
      for (const auto& [sub, data] : Snapshot(path)) files[name + "/" + sub] = data;
    } else if (S_ISREG(st.st_mode)) {
      files[name] = test::ReadFile(path);
    } else {
      // A FIFO must not be opened here: reading it would block until some writer came.
      files[name] = "(special)";
    }
  }
  return files;
}

// A copy of gatecheck in `dir`, which an unprivileged user may run
// wherever the build tree lies.
std::string GatecheckIn(const test::TempDir& dir) {
  const std::string copy = dir / "gatecheck";
  test::WriteFile(copy, test::ReadFile(GATECHECK_PROGRAM));
  chmod(copy.c_str(), 0755);
  return copy;
}

// Runs a program and returns its standard output and exit code.
std::pair<std::string, int> RunCommand(const std::string& command) {
  std::string out;
  // popen hands the command to a shell, which is why callers may write cd, && and redirections.
  // Standard error is not captured unless the command sends it to standard output.
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  // The pipe is read to its end before pclose, so a program with long output does not block on a
  // full pipe while it is waited for. Appending by length keeps NUL bytes.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  // -1, which no exit code equals, stands for an end that was not a normal exit.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Gatecheck, AgreesWithTheGateAndChangesNothing) {
  test::TempDir home;
  test::WriteProgramHome(home, GATE_PROGRAM, "; users\n99:100/5 Anna Berg\n99:100/7.1 Carl\n");
  // INTL names the destination first. Here that is 99:100/1, the gate, written to from 99:100/5,
  // Anna. In the other direction TOPT 7 makes the destination 2:5020/1000.7, the gate's own
  // address there, and the origin stays 2:5020/1000.0, the FIDOGATE.
  const Bytes to_gate = "\x01INTL 99:100/1 99:100/5\r";
  const Bytes from_gate = "\x01INTL 2:5020/1000 2:5020/1000\r\x01TOPT 7\r";
  const struct {
    const char* name;
    // The fields are sender, addressee, subject, attribute bits and body. Anna Berg as the sender
    // makes a message To Gate, Carl as the addressee makes one From Gate.
    test::MessageSpec message;
    const char* verdict;  // the end of gatecheck's line
  } cases[] = {
      {"to.MSG", {"Anna Berg", "John", "s", 0, to_gate + "Hi\r"},
       "To Gate, user Anna Berg: would go to 2:5020/1000.0 from 2:5020/1000.7"},
      {"from.MSG", {"John", "Carl", "s", 0, from_gate + "Hi\r"},
       "From Gate, user Carl: would go to 99:100/7.1 from 99:100/1.0"},
      {"self.MSG", {"Anna Berg", "Anna Berg", "s", 0, to_gate + "Hi\r"},
       "To Gate journalled, user Anna Berg, but left alone: the destination is not the gate's "
       "FidoNet address (MYFIDOADDRESS)"},
      {"nouser.MSG", {"Eve", "Bob", "s", 0, to_gate}, "left alone: no user's name matches"},
      {"crash.MSG", {"Anna Berg", "John", "s", 0x0002, to_gate}, "left alone: Crash set"},
      {"nointl.MSG", {"Anna Berg", "John", "s", 0, "Hi\r"},
       "left alone: no INTL line in the top block"},
      {"origin.MSG", {"Anna Berg", "John", "s", 0, "\x01INTL 99:100/1 99:100/6\r"},
       "left alone: the origin is not the user's address"},
      {"dest.MSG", {"Anna Berg", "John", "s", 0, "\x01INTL 99:100/2 99:100/5\r"},
       "left alone: the destination is not the gate's address (ADDRESS)"},
      {"fdest.MSG", {"John", "Carl", "s", 0, "\x01INTL 2:5020/1000 2:5020/1000\r"},
       "left alone: the destination is not the gate's FidoNet address (MYFIDOADDRESS)"},
      {"forig.MSG", {"John", "Carl", "s", 0, "\x01INTL 2:5020/1000 2:5020/9\r\x01TOPT 7\r"},
       "left alone: the origin is not the FidoNet-side gate (FIDOGATE)"},
  };
  // The refused rows each spoil one condition, so the verdict must name that one: in fdest.MSG
  // just the TOPT line is missing, which leaves the destination at point 0.
  for (const auto& c : cases) test::WriteFile(home / ("net/" + std::string(c.name)), test::BuildMessage(c.message));
  test::WriteFile(home / "net/short.MSG", "tiny");
  test::WriteFile(home / "net/ro.MSG", test::BuildMessage({"Anna Berg", "John", "s", 0, to_gate}));
  chmod((home / "net/ro.MSG").c_str(), 0444);
  test::MakeDir(home / "net/dir.MSG");
  ASSERT_EQ(mkfifo((home / "net/fifo.MSG").c_str(), 0644), 0);

  const auto before = Snapshot(home.Path());
  const auto [out, code] = RunCommand(std::string(GATECHECK_PROGRAM) + " " + home.Path());
  EXPECT_EQ(Snapshot(home.Path()), before) << "the dry run changed something";
  // The one problem: the read-only message, left alone for good.
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("PROBLEM: " + (home / "net/ro.MSG") + ": this user cannot write it (owned by "),
            std::string::npos)
      << out;
  // Of the ten rows two would go and eight stay; short.MSG, ro.MSG, dir.MSG and fifo.MSG bring the
  // twelve. self.MSG counts as left alone although its verdict says it is journalled.
  EXPECT_NE(out.find("\n1 To Gate, 1 From Gate, 12 left alone, 1 problem\n"), std::string::npos) << out;
  for (const auto& c : cases)
    EXPECT_NE(out.find("  " + std::string(c.name) + ": " + c.verdict + "\n"), std::string::npos)
        << c.name << " in\n" << out;
  EXPECT_NE(out.find("  short.MSG: left alone: too short for a message header\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  dir.MSG: left alone: not a regular file\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  fifo.MSG: left alone: not a regular file\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  ro.MSG: left alone: cannot be opened for reading and writing ("), std::string::npos) << out;

  // The gate does what the dry run said, message by message.
  ASSERT_EQ(RunCommand("cd / && " + (home / "gate") + " 2>&1").second, 0);
  const auto after = Snapshot(home.Path());
  for (const auto& [name, data] : before) {
    // rfind with position 0 is a test for the prefix, so only entries under net/ are judged;
    // folder entries, which end in a slash, hold no bytes to compare.
    if (name.rfind("net/", 0) != 0 || name.back() == '/') continue;
    const std::string line = "  " + name.substr(4) + ": ";
    const size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << name << " not judged";
    const std::string verdict = out.substr(at, out.find('\n', at) - at);
    const bool goes = verdict.find("would go") != std::string::npos;
    // The check works both ways: a message that changed without being announced fails as well as
    // one announced and left. at() throws if the gate removed or renamed the file.
    EXPECT_EQ(after.at(name) != data, goes) << verdict;
  }
}

// Where the gate reports a message or passes a scratch name over, the dry
// run says so beforehand.
TEST(Gatecheck, SaysWhatTheGateDoesWithACutHeaderAndAScratchNameInTheWay) {
  test::TempDir home;
  test::WriteProgramHome(home, GATE_PROGRAM, "99:100/5 Anna Berg\n");
  // The setting is added to those already there. It lets the gate judge a message without INTL by
  // its header, which the cut message needs to pass at all.
  test::WriteFile(home / "gate.cfg", test::ReadFile(home / "gate.cfg") + "NOINTL HEADER\n");
  // One byte less than the 190 of the header, so the fields the judgement needs are there and only
  // the length is wrong.
  Bytes cut = test::BuildMessage({"Anna Berg", "John", "s", 0, ""}).substr(0, 189);
  for (const auto& [at, value] : {std::pair{header::destNet, 100}, {header::destNode, 1},
                                  {header::origNet, 100}, {header::origNode, 5}}) {
    // The header numbers are 16-bit, low byte first; the values are below 256, so the high byte is
    // 0. They make the message one to 100/1 from 100/5, Anna's address without its zone.
    cut[at] = static_cast<char>(value);
    cut[at + 1] = 0;
  }
  test::WriteFile(home / "net/cut.MSG", cut);
  // A plain file cannot be opened for writing under a name that a folder holds, so the gate has to
  // pass this name over.
  test::MakeDir(home / "net/gatetm01.tmp");
  const auto [out, code] = RunCommand(std::string(GATECHECK_PROGRAM) + " " + home.Path());
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("PROBLEM: " + (home / "net/cut.MSG") + ": would pass, but ends inside its "
                     "190-byte header, so the gate never rebuilds it"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("HINT: " + (home / "net/gatetm01.tmp") + ": a folder stands under a scratch name"),
            std::string::npos)
      << out;
  // The gate does as said.
  const auto [gate_out, gate_code] = RunCommand("cd / && " + (home / "gate") + " 2>&1");
  EXPECT_EQ(gate_code, 1) << gate_out;
  EXPECT_NE(gate_out.find((home / "net/gatetm01.tmp") + ": in the way of the gate's scratch files"),
            std::string::npos)
      << gate_out;
  EXPECT_EQ(test::ReadFile(home / "net/cut.MSG"), cut);
}

TEST(Gatecheck, ProblemsInTheSetUpGiveExitCodeOne) {
  test::TempDir home;
  test::WriteFile(home / "gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\n"
                                     "MYFIDOADDRESS 2:5020/1000.7\nNETMAIL " + (home / "missing") + "\n");
  test::WriteFile(home / "gate.usr", "99:100/5 Anna\nAnna 99:100/6\n");
  test::WriteFile(home / "gate.tmp", test::BuildMessage({"Anna", "John", "left", 0, "Hi\r"}));
  const auto [out, code] = RunCommand(std::string(GATECHECK_PROGRAM) + " " + home.Path());
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("PROBLEM: " + (home / "missing") + "/: cannot search the netmail folder"), std::string::npos) << out;
  EXPECT_NE(out.find("PROBLEM: " + (home / "gate.usr") + ":2: line skipped: \"Anna\" is not an address"), std::string::npos) << out;
  EXPECT_NE(out.find("PROBLEM: " + (home / "gate.tmp") +
                     ": left by an earlier version of the gate, holding a message from \"Anna\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("subject left"), std::string::npos) << "the leftover is shown\n" << out;
  // The three problems are the missing folder, the skipped line of gate.usr and the leftover
  // gate.tmp. The other counts are 0 because without the folder there is no message to judge.
  EXPECT_NE(out.find("0 To Gate, 0 From Gate, 0 left alone, 3 problems\n"), std::string::npos) << out;
  EXPECT_EQ(RunCommand(std::string(GATECHECK_PROGRAM) + " a b").second, 2);
}

// A journal that the gate cannot append to: gatecheck must say so whether
// or not the journal can be read; made by another user, it is none of the
// gate's, and the gate's run ends 78 before any message. Run as an
// unprivileged user: root appends to anything.
TEST(Gatecheck, AJournalTheGateCannotAppendToIsAProblem) {
  const test::Unprivileged user = test::UnprivilegedUser();
  // A journal of root's with `mode`, which the unprivileged user cannot append to.
  auto roots = [&](mode_t mode) {
    // mode is captured by value because the returned function outlives the call to roots that made
    // it; user lives as long as the test, so a reference will do.
    return [&user, mode](const test::TempDir& h) {
      test::WriteFile(h / "gate.log", "");
      // Only root can give a file away, so for other users chown fails and the row is skipped.
      // With a Uid of 0 the journal's owner would also be the one who runs the programs, and
      // nothing would be refused.
      return user.Uid != 0 && chown((h / "gate.log").c_str(), 0, 0) == 0 &&
             chmod((h / "gate.log").c_str(), mode) == 0;
    };
  };
  const struct {
    const char* what;
    std::function<bool(const test::TempDir&)> spoil;  // false: cannot be set up here
    const char* reason;
  } cases[] = {
      {"a link to nothing",
       [](const test::TempDir& h) { return symlink((h / "no-folder/gone").c_str(), (h / "gate.log").c_str()) == 0; },
       "a symbolic link to a file that does not exist"},
      {"a FIFO", [](const test::TempDir& h) { return mkfifo((h / "gate.log").c_str(), 0666) == 0; },
       "not a regular file but a FIFO"},
      {"a link to /dev/full",
       [](const test::TempDir& h) { return symlink("/dev/full", (h / "gate.log").c_str()) == 0; },
       "not a regular file but a device"},
      {"a folder", [](const test::TempDir& h) { test::MakeDir(h / "gate.log"); return true; },
       "not a regular file but a folder"},
      {"another user's, 0640", roots(0640), "owned by root:root, mode 0640"},
      {"another user's, 0600", roots(0600), "owned by root:root, mode 0600"},
  };
  for (const auto& c : cases) {
    test::TempDir home;
    test::WriteProgramHome(home, GATE_PROGRAM, "99:100/5 Anna Berg\n");
    test::WriteFile(home / "net/1.MSG", test::BuildMessage({"Anna Berg", "John", "s", 0,
                                                            "\x01INTL 99:100/1 99:100/5\rHi\r"}));
    if (!c.spoil(home)) {
      std::printf("skipped: %s (needs root to give the file away)\n", c.what);
      continue;
    }
    // The whole home is the unprivileged user's, but for the journal.
    for (const std::string& path : {home.Path(), home / "net", home / "net/1.MSG", home / "gate.cfg",
                                   home / "gate.usr", home / "gate"})
      ASSERT_EQ(chown(path.c_str(), user.Uid, user.Gid), 0) << path;
    chmod(home.Path().c_str(), 0755);
    // The prefix runs the program as that user; cd before it leaves the shell in a folder that the
    // user may enter.
    const auto [out, code] =
        RunCommand("cd / && " + user.Prefix + GatecheckIn(home) + " " + home.Path());
    EXPECT_EQ(code, 1) << c.what << "\n" << out;
    EXPECT_NE(out.find("PROBLEM: " + (home / "gate.log") + ": this user cannot append to the journal (" +
                       c.reason + ")"),
              std::string::npos)
        << c.what << "\n" << out;
    // Made by root for the unprivileged user: not the gate's own journal,
    // which ends the run before any message. Made by the user itself, it
    // fails each message.
    const bool foreign = geteuid() == 0;
    // The line about the owner must appear when root made the journal and must be absent when the
    // user did, so its presence is compared with foreign rather than simply required.
    EXPECT_EQ(out.find("PROBLEM: " + (home / "gate.log") + ": belongs to root, neither this user nor the "
                       "home folder's owner") != std::string::npos,
              foreign)
        << c.what << "\n" << out;
    const Bytes before = test::ReadFile(home / "net/1.MSG");
    EXPECT_EQ(RunCommand("cd / && " + user.Prefix + (home / "gate") + " 2>/dev/null").second, foreign ? 78 : 1)
        << c.what;
    EXPECT_EQ(test::ReadFile(home / "net/1.MSG"), before) << c.what;
  }
}

TEST(Gatecheck, HintsAtNoIntlHeaderForNetmailInsideOneZone) {
  test::TempDir home;
  test::WriteProgramHome(home, GATE_PROGRAM, "99:100/5 Anna Berg\n");
  Bytes message = test::BuildMessage({"Anna Berg", "John", "s", 0, "Hi\r"});
  // The low bytes of the 16-bit fields are enough, since the values are below 256. The nodes stand
  // destination first, the nets origin first; swapping the nets would go unnoticed here, as both
  // are 100.
  message[166] = 1;     // destNode
  message[168] = 5;     // origNode
  message[172] = 100;   // origNet
  message[174] = 100;   // destNet
  test::WriteFile(home / "net/1.MSG", message);
  auto [out, code] = RunCommand(std::string(GATECHECK_PROGRAM) + " " + home.Path());
  EXPECT_NE(out.find("  NOINTL         SKIP: netmail without an INTL line is left alone\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("  1.MSG: left alone: no INTL line in the top block\n  HINT: 1.MSG: carries no "
                     "INTL line, but would pass by its header with \"NOINTL HEADER\" in gate.cfg\n"),
            std::string::npos) << out;
  // The value is in lower case this time, unlike the HEADER of the hint, so its case must not
  // matter.
  test::WriteFile(home / "gate.cfg", test::ReadFile(home / "gate.cfg") + "NOINTL header\n");
  std::tie(out, code) = RunCommand(std::string(GATECHECK_PROGRAM) + " " + home.Path());
  EXPECT_NE(out.find("  1.MSG: To Gate, user Anna Berg: would go to 2:5020/1000.0 from 2:5020/1000.7\n"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("HINT"), std::string::npos) << out;
  EXPECT_EQ(RunCommand("cd / && " + (home / "gate") + " 2>&1").second, 0);
  EXPECT_NE(test::ReadFile(home / "net/1.MSG"), message);
}

// The node around the gate: the shipped crashmail prefs and binkd config
// agree with the example gate.cfg; one broken copy of each setting is a
// PROBLEM with its fix.
TEST(Gatecheck, ChecksTheNodesTosserAndMailer) {
  const std::string examples = std::string(SOURCE_DIR) + "/examples/";
  const Bytes prefs = test::ReadFile(examples + "crashmail.prefs");
  const Bytes binkd = test::ReadFile(examples + "binkd.cfg");
  ASSERT_NE(prefs, "");
  ASSERT_NE(binkd, "");
  // Changes the first occurrence only. If the sought text is gone from the example, the row fails
  // by naming that text and not just with a puzzling lack of a PROBLEM line; the text then goes
  // back unchanged, since replace at npos would throw.
  auto replace = [](Bytes text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const Bytes cycle = test::ReadFile(examples + "netmail-gate.default");
  const struct {
    const char* what;
    // An empty function means that the shipped text is used unchanged, so a row need name only the
    // file it spoils.
    std::function<Bytes(Bytes)> prefs, binkd;
    const char* problem;  // a part of the one PROBLEM line; nullptr: none
    // The line is appended to the shipped settings, and the row that uses it names 99:100/5 only,
    // so the FIDOGATE is missing from its links.
    Bytes cycle_links = "";  // a NETMAIL_LINKS line for the cycle's settings
  } cases[] = {
      {"as shipped", nullptr, nullptr, nullptr},
      // A FIDOGATE that reads but is no node of the mailer, or no link of
      // the cycle: the gated mail would wait in the outbound for ever.
      {"FIDOGATE no node of binkd", nullptr,
       [&](Bytes b) { return replace(b, "\nnode 2:5020/1000@fidonet", "\n#node 2:5020/1000@fidonet"); },
       "binkd.cfg: no node line for gate.cfg's FIDOGATE 2:5020/1000, so the gated mail waits in the "
       "outbound for ever"},
      {"FIDOGATE no link of the cycle", nullptr, nullptr,
       "netmail-gate: NETMAIL_LINKS does not name gate.cfg's FIDOGATE 2:5020/1000, so the cycle never polls it",
       "NETMAIL_LINKS=\"99:100/5\"\n"},
      {"MYFIDOADDRESS no AKA", [&](Bytes p) { return replace(p, "AKA 2:5020/1000.7\n", ""); }, nullptr,
       "crashmail.prefs: gate.cfg's MYFIDOADDRESS 2:5020/1000.7 is no AKA of crashmail"},
      {"ADDRESS no AKA", [&](Bytes p) { return replace(p, "AKA 99:100/1\n", "AKA 99:100/2\n"); }, nullptr,
       "crashmail.prefs: gate.cfg's ADDRESS 99:100/1.0 is no AKA of crashmail, so mail to it is routed on "
       "and never reaches the gate: add \"AKA 99:100/1\""},
      {"another netmail folder",
       [&](Bytes p) { return replace(p, "MSG \"/var/spool/ftn/netmail\"", "MSG \"/var/spool/ftn/other\""); },
       nullptr, "the NETMAIL area is /var/spool/ftn/other, but gate.cfg's NETMAIL is /var/spool/ftn/netmail"},
      {"a JAM netmail area", [&](Bytes p) { return replace(p, "99:100/1 MSG \"/var/spool/ftn/netmail\"", "99:100/1 JAM \"/var/spool/ftn/netmail\""); },
       nullptr, "the NETMAIL area is of type JAM, but the gate reads *.MSG messages only"},
      {"no BAD area", [&](Bytes p) { return replace(p, "AREA \"BAD\"", "; AREA \"BAD\""); }, nullptr,
       "crashmail.prefs: no BAD area"},
      {"binkd's default zone", nullptr,
       [&](Bytes b) { return replace(b, "domain fidonet /var/spool/ftn/outb 99", "domain fidonet /var/spool/ftn/outb 2"); },
       "binkd's default zone is 2, but crashmail's first AKA 99:100/1 is in zone 99"},
      {"binkd's outbound", nullptr,
       [&](Bytes b) { return replace(b, "domain fidonet /var/spool/ftn/outb 99", "domain fidonet /var/spool/ftn/out 99"); },
       "binkd's outbound /var/spool/ftn/out is not crashmail's OUTBOUND /var/spool/ftn/outb"},
      {"binkd's inbound", nullptr,
       [&](Bytes b) { return replace(b, "inbound /var/spool/ftn/inb\n", "inbound /var/spool/ftn/in\n"); },
       "binkd's inbound /var/spool/ftn/in is not crashmail's INBOUND /var/spool/ftn/inb"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::MakeDir(dir / "gate");
    // The addresses and the netmail folder have to be those of the shipped prefs and binkd files,
    // or the row without a change would not agree.
    test::WriteFile(dir / "gate/gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\n"
                                           "MYFIDOADDRESS 2:5020/1000.7\nNETMAIL /var/spool/ftn/netmail\n");
    test::WriteFile(dir / "gate/gate.usr", "99:100/5 Anna\n");
    test::WriteFile(dir / "crashmail.prefs", c.prefs ? c.prefs(prefs) : prefs);
    test::WriteFile(dir / "binkd.cfg", c.binkd ? c.binkd(binkd) : binkd);
    test::WriteFile(dir / "netmail-gate", cycle + c.cycle_links);
    // Only the text is used; the exit code would also reflect an absent netmail folder, which is
    // no matter of these rows.
    const std::string out = RunCommand(std::string(GATECHECK_PROGRAM) + " --crashmail " + (dir / "crashmail.prefs") +
                                       " --binkd " + (dir / "binkd.cfg") + " --cycle " + (dir / "netmail-gate") +
                                       " " + (dir / "gate")).first;
    // The netmail folder of the shipped files is not here: only the node's
    // lines count.
    std::string node;
    // The path of this row's folder in the search text picks out problems with the files written
    // above; one about /var/spool/ftn/netmail starts with another path. ++at moves past the hit,
    // or find would return the same place for ever.
    for (size_t at = 0; (at = out.find("PROBLEM: " + dir.Path(), at)) != std::string::npos; ++at)
      node += out.substr(at, out.find('\n', at) - at) + "\n";
    if (c.problem == nullptr) {
      EXPECT_EQ(node, "") << c.what;
      // No PROBLEM could also mean that the node was not looked at, so the line of agreement is
      // required too.
      EXPECT_NE(out.find("the node: " + (dir / "crashmail.prefs") + " and " + (dir / "binkd.cfg") +
                         " agree with gate.cfg and each other"),
                std::string::npos)
          << c.what << "\n" << out;
    } else {
      // One broken setting must give one line: a second would send the reader after a fault that
      // is not there.
      EXPECT_EQ(std::count(node.begin(), node.end(), '\n'), 1) << c.what << "\n" << node;
      EXPECT_NE(node.find(c.problem), std::string::npos) << c.what << "\n" << node;
    }
  }
}

// Without a folder argument, gatecheck started by a link in a node's
// folder checks that folder, as the gate would use it.
TEST(Gatecheck, ALinkToItMakesItsFolderTheHome) {
  test::TempDir lib;
  test::TempDir node;
  const std::string program = GatecheckIn(lib);
  ASSERT_EQ(symlink(program.c_str(), (node / "gatecheck").c_str()), 0);
  const auto [out, code] = RunCommand("'" + (node / "gatecheck") + "' 2>/dev/null");
  // The link's own folder counts, not that of its target; lib would be reported if the link were
  // resolved first.
  EXPECT_NE(out.find("home folder " + node.Path() + "/\n"), std::string::npos) << out;
  // Started by its real path, the same copy takes lib as its home. Neither folder is set up, so
  // the exit codes are of no interest.
  const auto [own, own_code] = RunCommand("'" + program + "' 2>/dev/null");
  EXPECT_NE(own.find("home folder " + lib.Path() + "/\n"), std::string::npos) << own;
  (void)code;
  (void)own_code;
}

// A home folder the gate's user cannot write: the owner, group and mode,
// and the fix for that folder, not a word to run as someone else.
TEST(Gatecheck, AHomeTheUserCannotWriteNamesItsOwnerAndTheFix) {
  const test::Unprivileged user = test::UnprivilegedUser();
  if (user.Uid == 0 || user.Prefix.empty()) GTEST_SKIP() << "needs root to make a folder for another user";
  test::TempDir home;
  test::WriteProgramHome(home, GATE_PROGRAM, "99:100/5 Anna Berg\n");
  // The user owns the netmail folder and both settings files, while the home itself stays root's,
  // so the complaint has to be about the home and not about something in it.
  for (const std::string& path : {home / "net", home / "gate.cfg", home / "gate.usr"})
    ASSERT_EQ(chown(path.c_str(), user.Uid, user.Gid), 0);
  chmod(home.Path().c_str(), 0755);  // root's
  const auto [out, code] = RunCommand("cd / && " + user.Prefix + GatecheckIn(home) + " " + home.Path());
  EXPECT_EQ(code, 1) << out;
  const std::string folder = home.Path() + "/";
  EXPECT_NE(out.find("PROBLEM: " + folder + ": this user cannot make files here (owned by "
                     "root:root, mode 0755), and the gate writes gate.log and gate.lck here: make "
                     "it this user's alone, as netmail-gate-setup does: chown nobody: " + folder +
                     " && chmod 0750 " + folder + "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("as the gate's user"), std::string::npos) << out;
}

TEST(Gatecheck, EveryLineTheGateWritesIsAProblemOfGatecheckWordForWord) {
  const std::string cfg_start = "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\nMYFIDOADDRESS 2:5020/1000.7\n";
  const struct {
    const char* what;
    std::function<void(const test::TempDir&)> spoil;
  } cases[] = {
      {"a missing netmail folder",
       [&](const test::TempDir& h) { test::WriteFile(h / "gate.cfg", cfg_start + "NETMAIL " + (h / "gone") + "\n"); }},
      {"a relative netmail folder",
       [&](const test::TempDir& h) { test::WriteFile(h / "gate.cfg", cfg_start + "NETMAIL no-such-net\n"); }},
      {"gate.cfg in capitals",
       [&](const test::TempDir& h) {
         test::WriteFile(h / "GATE.CFG", test::ReadFile(h / "gate.cfg"));
         std::remove((h / "gate.cfg").c_str());
       }},
      {"a key misspelt",
       [&](const test::TempDir& h) {
         test::WriteFile(h / "gate.cfg", "ADDRESS 99:100/1\nFIDO-GATE 2:5020/1000\nMYFIDOADDRESS "
                                         "2:5020/1000.7\nNETMAIL " + (h / "net") + "\n");
       }},
      {"addresses that read as others",
       [&](const test::TempDir& h) {
         // Without a zone 5020/1000 reads as 0:0/0.0, and so does 100/7.1 in gate.usr: the texts
         // are accepted as addresses, yet not as the ones written.
         test::WriteFile(h / "gate.cfg", "ADDRESS 99:100/1\nFIDOGATE 5020/1000\nMYFIDOADDRESS "
                                         "2:5020/1000.7\nNETMAIL " + (h / "net") + "\n");
         test::WriteFile(h / "gate.usr", "100/7.1 Carl\nAnna 99:100/5\n");
       }},
      {"a gate.tmp from an earlier version",
       [&](const test::TempDir& h) {
         // The name holds an escape byte, so both programs must show it in the same printable form
         // for the lines to match.
         test::WriteFile(h / "gate.tmp", test::BuildMessage({"Anna\x1b[2J", "John", "left", 0, "Hi\r"}));
       }},
      {"the home folder on another file system",
       [&](const test::TempDir& h) {
         struct stat a, b;
         // A machine without /dev/shm, or with the home on the same file system, cannot show this
         // case. The home then stays as it was, and the loop below takes an empty err as a skip.
         if (stat("/dev/shm", &b) != 0 || stat(h.Path().c_str(), &a) != 0 || a.st_dev == b.st_dev) return;
         // The process number keeps two test runs apart. The folder lies outside the home, so the
         // end of the test has to remove it by the same name.
         const std::string other = "/dev/shm/gate-compare-" + std::to_string(getpid());
         test::MakeDir(other);
         test::WriteFile(h / "gate.cfg", cfg_start + "NETMAIL " + other + "\n");
       }},
  };
  for (const auto& c : cases) {
    test::TempDir home;
    test::WriteProgramHome(home, GATE_PROGRAM, "99:100/5 Anna Berg\n");
    c.spoil(home);
    // The order of the redirections matters: standard error goes to the pipe first, then standard
    // output is thrown away, so err holds the error lines alone.
    const std::string err = RunCommand("cd / && " + (home / "gate") + " 2>&1 >/dev/null").first;
    const std::string check = RunCommand("cd / && " + std::string(GATECHECK_PROGRAM) + " " + home.Path()).first;
    if (std::string(c.what).find("another file system") != std::string::npos && err.empty()) continue;
    // With no lines the loop below would check nothing and pass.
    EXPECT_NE(err, "") << c.what;
    for (size_t at = 0; at < err.size();) {
      const size_t end = err.find('\n', at);
      const std::string line = err.substr(at, end - at);
      // The gate's line must stand whole behind PROBLEM, from the two blanks to the newline.
      // gatecheck may report more than the gate does; that is not checked here.
      EXPECT_NE(check.find("  PROBLEM: " + line + "\n"), std::string::npos)
          << c.what << ": the gate's line\n" << line << "\nis not gatecheck's:\n" << check;
      at = end + 1;
    }
  }
  test::RemoveTree("/dev/shm/gate-compare-" + std::to_string(getpid()));
}

}  // namespace
}  // namespace gate
