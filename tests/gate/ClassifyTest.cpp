// Which messages pass the gate, and what the journal records for them.
#include <gtest/gtest.h>

#include <cerrno>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;
using test::MessageSpec;

Bytes Intl(const std::string& dest, const std::string& orig) {
  return "\x01INTL " + dest + " " + orig + "\r";
}

const char* const kUsers = "99:100/5 Anna Berg\n99:100/6 Bob Miller\n";

// The usual gate.cfg and the two users above.
void Prepare(test::GateHome& home) {
  home.WriteConfig();
  home.WriteUsers(kUsers);
}

// A message from Anna Berg that passes the gate outwards.
Bytes GoodToGate() {
  return test::BuildMessage({"Anna Berg", "John Doe", "s", 0, Intl("99:100/1", "99:100/5") + "Hi\r"});
}

std::string ToGateEntry(const std::string& from, const std::string& to, const std::string& subj) {
  return "05/03/2024 09:07 " + from + " To Gate\r\n             To: " + to +
         " \r\n           Subj: " + subj + "\r\n";
}
std::string FromGateEntry(const std::string& from, const std::string& to,
                          const std::string& subj) {
  return "05/03/2024 09:07 " + to + " From Gate\r\n           From: " + from +
         " \r\n           Subj: " + subj + "\r\n";
}

struct Case {
  const char* what;
  MessageSpec message;
  std::string log;
  bool rewritten;
};

void RunCase(const Case& c, const std::string& users = kUsers) {
  test::GateHome home;
  home.WriteConfig();
  home.WriteUsers(users);
  Bytes original = test::BuildMessage(c.message);
  home.WriteMessage("1.MSG", original);
  EXPECT_EQ(home.Run(), 0) << c.what;
  EXPECT_EQ(home.Log(), c.log) << c.what;
  EXPECT_EQ(home.Message("1.MSG") != original, c.rewritten) << c.what;
  EXPECT_EQ(home.Console.Out, "\r\nTelkaro'S Gate v1.01\r\n") << c.what;
  EXPECT_EQ(home.Console.Err, "") << c.what;
  std::vector<std::string> want = {"gate.cfg", "gate.lck", "gate.usr", "net"};
  if (!c.log.empty()) want.insert(want.begin() + 2, "gate.log");
  EXPECT_EQ(test::ListDir(home.Dir.Path()), want) << c.what << ": files left over";
}

TEST(Classify, DecisionTable) {
  const Bytes to_gate = Intl("99:100/1", "99:100/5");
  const Bytes from_gate = Intl("2:5020/1000", "2:5020/1000") + "\x01TOPT 7\r";
  const Case cases[] = {
      {"Crash bit set", {"Anna Berg", "John Doe", "Hi", 0x0002, to_gate + "Hi\r"}, "", false},
      {"every attribute bit set, Crash among them", {"Anna Berg", "John Doe", "Hi", 0xFFFF, to_gate + "Hi\r"}, "", false},
      {"no user's name matches", {"Nobody", "Else", "Hi", 0, to_gate}, "", false},
      {"no INTL line", {"Anna Berg", "John Doe", "Hi", 0, "Hello\r"}, "", false},
      {"INTL line after the first text line", {"Anna Berg", "John Doe", "Hi", 0, "Hello\r" + to_gate}, "", false},
      {"ToGate: origin is not the user's address", {"Anna Berg", "John Doe", "Hi", 0, Intl("99:100/1", "99:100/6")}, "",
       false},
      {"ToGate: destination is not the gate's address", {"Anna Berg", "John Doe", "Hi", 0, Intl("99:100/2", "99:100/5")},
       "", false},
      {"ToGate: origin's point differs from the user's",
       {"Anna Berg", "John Doe", "Hi", 0, to_gate + "\x01" "FMPT 1\r"}, "", false},
      {"ToGate fails: the to-name is not tried for FromGate",
       {"Anna Berg", "Bob Miller", "Hi", 0, Intl("2:5020/1000.7", "2:5020/1000")}, "", false},
      {"ToGate", {"Anna Berg", "John Doe", "Meeting notes", 0, to_gate + "Hi\r"},
       ToGateEntry("Anna Berg", "John Doe", "Meeting notes"), true},
      {"ToGate: Kill/Sent and In-Transit already set do not matter",
       {"Anna Berg", "John Doe", "Hi", 0x00A0, to_gate + "Hi\r"},
       ToGateEntry("Anna Berg", "John Doe", "Hi"), true},
      {"user writing to himself: journalled, left unchanged", {"Anna Berg", "Anna Berg", "Me", 0, to_gate + "Hi\r"},
       ToGateEntry("Anna Berg", "Anna Berg", "Me"), false},
      {"FromGate: origin is not the FidoNet-side gate", {"John Doe", "Anna Berg", "Hi", 0, Intl("2:5020/1000.7", "2:1/1")},
       "", false},
      {"FromGate: destination lacks the gate's point", {"John Doe", "Anna Berg", "Hi", 0, Intl("2:5020/1000", "2:5020/1000")},
       "", false},
      {"FromGate", {"John Doe", "Anna Berg", "Re: Meeting notes", 0, from_gate + "Hi\r"},
       FromGateEntry("John Doe", "Anna Berg", "Re: Meeting notes"), true},
      {"FromGate: names journalled as they stand in the message",
       {"  John Doe\t", " anna BERG ", "  subj  ", 0, from_gate + "Hi\r"},
       FromGateEntry("John Doe", "anna BERG", "subj"), true},
      {"FromGate: empty subject and from-name", {"", "Anna Berg", "", 0, from_gate},
       FromGateEntry("", "Anna Berg", ""), true},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(Classify, BothDirections) {
  // The user's address is the FidoNet-side gate and the gate's own address
  // is its FidoNet address: a message from that user to himself passes both.
  test::GateHome home;
  home.WriteConfig("2:5020/1000.7", "2:5020/1000", "2:5020/1000.7");
  home.WriteUsers("2:5020/1000 Gate Keeper\n");
  home.WriteMessage("1.MSG", test::BuildMessage(
                                 {"Gate Keeper", "Gate Keeper", "Loop", 0,
                                  Intl("2:5020/1000", "2:5020/1000") + "\x01TOPT 7\rHi\r"}));
  EXPECT_EQ(home.Run(), 0);
  EXPECT_EQ(home.Log(), ToGateEntry("Gate Keeper", "Gate Keeper", "Loop") +
                            FromGateEntry("Gate Keeper", "Gate Keeper", "Loop"));
  Bytes out = home.Message("1.MSG");
  // The lines of the second decision; the Via line names the ToGate address.
  EXPECT_NE(out.find("\x01INTL 2:5020/1000 2:5020/1000\r\x01" "FMPT 7\rHi\r\x01Via 2:5020/1000.7 "),
            std::string::npos);
}

TEST(Classify, NameKeys) {
  struct KeyCase {
    const char* what;
    std::string users;
    std::string from;
    bool passes;
  } cases[] = {
      {"blanks and ASCII case", "99:100/5 Anna Berg\n", " \tanna bERG\t", true},
      {"inner blanks must agree", "99:100/5 Anna Berg\n", "Anna  Berg", false},
      {"no folding beyond ASCII", "99:100/5 J\xD6rg\n", "J\xF6rg", false},
      {"bytes beyond ASCII compared exactly", "99:100/5 J\xF6rg\n", "J\xF6rg", true},
      {"35 characters", "99:100/5 " + std::string(35, 'N') + "\n", std::string(35, 'N'), true},
      {"a 36-character user never matches", "99:100/5 " + std::string(36, 'N') + "\n",
       std::string(36, 'N'), false},
      {"an empty user name matches an empty name", "99:100/5\n", "", true},
      {"list order decides: A first", "99:100/5 A\n99:100/6 B\n", "A", true},
  };
  for (const KeyCase& c : cases) {
    test::GateHome home;
    home.WriteConfig();
    home.WriteUsers(c.users);
    home.WriteMessage("1.MSG", test::BuildMessage({c.from, "B", "s", 0,
                                                   Intl("99:100/1", "99:100/5") + "x\r"}));
    home.Run();
    EXPECT_EQ(!home.Log().empty(), c.passes) << c.what;
  }
  // With B first, the message from A to B is judged against B through its
  // to-name and fails the FromGate test.
  test::GateHome home;
  home.WriteConfig();
  home.WriteUsers("99:100/6 B\n99:100/5 A\n");
  home.WriteMessage("1.MSG", test::BuildMessage({"A", "B", "s", 0, Intl("99:100/1", "99:100/5")}));
  home.Run();
  EXPECT_EQ(home.Log(), "");
}

TEST(Classify, JournalIsAppendedAfterItsLastByte) {
  for (const Bytes& before : {Bytes("old line without end"), Bytes("old\r\n\x1A")}) {
    test::GateHome home;
    Prepare(home);
    test::WriteFile(home.Home("gate.log"), before);
    home.WriteMessage("1.MSG", test::BuildMessage({"Anna Berg", "Anna Berg", "s", 0,
                                                   Intl("99:100/1", "99:100/5")}));
    home.Run();
    home.Run();  // a user writing to himself: the same entry on every run
    EXPECT_EQ(home.Log(), before + ToGateEntry("Anna Berg", "Anna Berg", "s") +
                              ToGateEntry("Anna Berg", "Anna Berg", "s"));
  }
}

TEST(Classify, DateAndTimeAreReadOncePerMessageWithLeadingZeros) {
  test::GateHome home;
  home.WriteConfig("2:5020/1000.7", "2:5020/1000", "2:5020/1000.7");
  home.WriteUsers("2:5020/1000 K\n");
  home.Clock.Set(test::At(2031, 12, 1, 0, 5, 9));
  home.WriteMessage("1.MSG", test::BuildMessage({"K", "K", "s", 0,
                                                 Intl("2:5020/1000", "2:5020/1000") +
                                                     "\x01TOPT 7\r"}));
  home.Run();
  EXPECT_EQ(home.Log().substr(0, 17), "01/12/2031 00:05 ");
  // One reading for both entries and the Via line, which therefore agree
  // even at a minute's turn.
  EXPECT_EQ(home.Clock.Readings, 1);
  EXPECT_NE(home.Message("1.MSG").find(" 20311201.000509 "), std::string::npos);
}

// A junk file must not cost the next message its turn, nor a journal that
// cannot be written the messages after it.
TEST(Classify, AFailureStaysWithItsMessage) {
  const Bytes good = GoodToGate();
  // Shorter than the attribute word (a short read), or a header without
  // body: either way left alone, and the next message is gated.
  for (size_t size : {0, 100, 187, 188, 189, 190}) {
    test::GateHome home;
    Prepare(home);
    home.WriteMessage("1.MSG", good.substr(0, size));
    home.WriteMessage("2.MSG", good);
    home.Run();
    EXPECT_EQ(home.Message("1.MSG"), good.substr(0, size)) << size;
    EXPECT_NE(home.Message("2.MSG"), good) << size;
    EXPECT_EQ(home.Log(), ToGateEntry("Anna Berg", "John Doe", "s")) << size;
    EXPECT_EQ(home.Console.Err, "") << size;
  }
}

TEST(Classify, ReadOnlyJournalGetsNoEntryAndTheMessageStays) {
  test::GateHome home;
  Prepare(home);
  const Bytes good = GoodToGate();
  home.WriteMessage("1.MSG", good);
  home.WriteMessage("2.MSG", test::BuildMessage({"Nobody", "x", "s", 0, "Hi\r"}));
  test::WriteFile(home.Home("gate.log"), "old\r\n");
  test::SetReadOnly(home.Home("gate.log"), true);
  EXPECT_EQ(home.Run(), 1);
  EXPECT_EQ(home.Log(), "old\r\n");
  EXPECT_EQ(home.Message("1.MSG"), good);
  EXPECT_EQ(home.Console.Out, "\r\nTelkaro'S Gate v1.01\r\n");
  EXPECT_EQ(home.Console.Err, home.NetPath("1.MSG") + ": " + home.Home("gate.log") + ": " + "read-only" +
                                  "; message left unchanged\n");

  // One message at a time, the next message is judged as if nothing had
  // happened; in one batch, the failed append holds back all of it.
  test::SetReadOnly(home.Home("gate.log"), false);
  home.WriteMessage("0.MSG", good);
  for (size_t batch : {64, 1}) {
    home.BatchLimit = batch;
    home.Console.Err.clear();
    home.Faults.FailNext(test::FileOp::Open, EACCES, "gate.log");
    home.Run();
    EXPECT_EQ(home.Message("0.MSG"), good) << batch;
    EXPECT_EQ(home.Message("1.MSG") != good, batch == 1) << batch;
    EXPECT_EQ(home.Log(), "old\r\n" + (batch == 1 ? ToGateEntry("Anna Berg", "John Doe", "s") : ""))
        << batch;
    EXPECT_EQ(std::count(home.Console.Err.begin(), home.Console.Err.end(), '\n'), batch == 1 ? 1 : 2)
        << home.Console.Err;
  }
}

TEST(Classify, JournalFailingPartWay) {
  test::GateHome home;
  Prepare(home);
  const Bytes good = GoodToGate();
  home.WriteMessage("1.MSG", good);
  home.WriteMessage("2.MSG", good);
  home.BatchLimit = 1;
  home.Faults.FailNext(test::FileOp::Write, ENOSPC, "gate.log");
  home.Run();
  const std::string entry = ToGateEntry("Anna Berg", "John Doe", "s");
  EXPECT_EQ(home.Message("1.MSG"), good);
  EXPECT_NE(home.Message("2.MSG"), good);
  // The half that reached the journal is cut back: no torn entry, and the
  // next one starts its own line.
  EXPECT_EQ(home.Log(), entry);
  const std::string line = ": " + home.Home("gate.log") + ": " + home.Faults.ErrorText(ENOSPC) +
                           "; message left unchanged\n";
  EXPECT_EQ(home.Console.Err, home.NetPath("1.MSG") + line);

  // In one batch the append is one: cut back whole, every message of the
  // batch left as it was, each said.
  test::GateHome batch;
  Prepare(batch);
  batch.WriteMessage("1.MSG", good);
  batch.WriteMessage("2.MSG", good);
  test::WriteFile(batch.Home("gate.log"), "old\r\n");
  batch.Faults.FailNext(test::FileOp::Write, EIO, "gate.log");
  EXPECT_EQ(batch.Run(), 1);
  EXPECT_EQ(batch.Message("1.MSG"), good);
  EXPECT_EQ(batch.Message("2.MSG"), good);
  EXPECT_EQ(batch.Log(), "old\r\n");
  EXPECT_EQ(batch.Console.Err, batch.NetPath("1.MSG") + ": " + batch.Home("gate.log") + ": " +
                                   batch.Faults.ErrorText(EIO) + "; message left unchanged\n" +
                                   batch.NetPath("2.MSG") + ": " + batch.Home("gate.log") + ": " +
                                   batch.Faults.ErrorText(EIO) + "; message left unchanged\n");
  // A full disk cuts the batch instead: the first half's entries are tried
  // alone, and the rest follows in a batch of its own.
  test::GateHome full;
  Prepare(full);
  full.WriteMessage("1.MSG", good);
  full.WriteMessage("2.MSG", good);
  full.Faults.FailNext(test::FileOp::Write, test::kNoSpaceCode, "gate.log");
  EXPECT_EQ(full.Run(), 0);
  EXPECT_NE(full.Message("1.MSG"), good);
  EXPECT_NE(full.Message("2.MSG"), good);
  EXPECT_EQ(full.Log(), entry + entry);
  EXPECT_EQ(full.Console.Err, "");
}

TEST(Classify, BothEntriesLostWhenTheFirstFails) {
  test::GateHome home;
  home.WriteConfig("2:5020/1000.7", "2:5020/1000", "2:5020/1000.7");
  home.WriteUsers("2:5020/1000 K\n");
  const Bytes both = test::BuildMessage({"K", "K", "s", 0,
                                         Intl("2:5020/1000", "2:5020/1000") + "\x01TOPT 7\r"});
  home.WriteMessage("1.MSG", both);
  home.Faults.FailNext(test::FileOp::Open, EACCES, "gate.log");
  home.Run();
  EXPECT_EQ(home.Log(), "");
  EXPECT_EQ(home.Message("1.MSG"), both);
  EXPECT_EQ(home.Console.Err, home.NetPath("1.MSG") + ": " + home.Home("gate.log") + ": " + home.Faults.ErrorText(EACCES) +
                                  "; message left unchanged\n");
}

// A read-only message, a folder and a message too short for a header are
// passed over in silence; one that cannot be opened or read for another
// reason is said, and the run ends 1; the messages after it are gated.
TEST(Classify, UnopenableMessagesArePassedOver) {
  test::GateHome home;
  Prepare(home);
  const Bytes good = GoodToGate();
  home.WriteMessage("1.MSG", good);
  test::SetReadOnly(home.NetPath("1.MSG"), true);
  test::MakeDir(home.NetPath("2.MSG"));
  home.WriteMessage("3.MSG", good);
  home.Faults.FailNext(test::FileOp::Open, EMFILE, "3.MSG");
  home.WriteMessage("4.MSG", good);
  home.WriteMessage("5.MSG", "short");
  EXPECT_EQ(home.Run(), 1);
  EXPECT_EQ(home.Message("1.MSG"), good);
  EXPECT_EQ(home.Message("3.MSG"), good);
  EXPECT_NE(home.Message("4.MSG"), good);
  EXPECT_EQ(home.Log(), ToGateEntry("Anna Berg", "John Doe", "s"));
  EXPECT_EQ(home.Console.Err, home.NetPath("3.MSG") + ": cannot be opened: " +
                                  home.Faults.ErrorText(EMFILE) + "; left alone\n");
}

TEST(Classify, AMessageWhoseReadFailsIsSaid) {
  test::GateHome home;
  Prepare(home);
  const Bytes good = GoodToGate();
  home.WriteMessage("1.MSG", good);
  home.WriteMessage("2.MSG", good);
  home.Faults.FailNext(test::FileOp::Read, EIO, "1.MSG");
  EXPECT_EQ(home.Run(), 1);
  EXPECT_EQ(home.Message("1.MSG"), good);
  EXPECT_NE(home.Message("2.MSG"), good);
  EXPECT_EQ(home.Console.Err, home.NetPath("1.MSG") + ": cannot be read: " +
                                  home.Faults.ErrorText(EIO) + "; left alone\n");
}

}  // namespace
}  // namespace gate
