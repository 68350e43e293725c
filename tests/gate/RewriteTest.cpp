// How a passing message is rebuilt, and that no failure ever loses it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;
using test::MessageSpec;
using namespace std::string_literals;

const char* const kVia = " 20240305.090703 Telkaro'S Gate v1.01\r";

Bytes PatchedHeader(const Bytes& message, uint16_t dest_net, uint16_t dest_node,
                    uint16_t orig_net, uint16_t orig_node) {
  Bytes h = test::Header(message);
  auto set = [&](size_t at, uint16_t v) {
    h[at] = static_cast<char>(v & 0xFF);
    h[at + 1] = static_cast<char>(v >> 8);
  };
  set(174, dest_net);
  set(166, dest_node);
  set(168, orig_node);
  set(172, orig_net);
  set(186, (test::WordAt(h, 186) | 0x01A0) & ~0x0008);
  return h;
}

struct LayoutCase {
  const char* what;
  const char* users;
  std::string cfg[3];  // ADDRESS, FIDOGATE, MYFIDOADDRESS
  MessageSpec message;
  Bytes want_body;     // everything after the header
  uint16_t want[4];    // destNet, destNode, origNet, origNode
};

TEST(Rewrite, Layout) {
  const std::string own = "99:100/1", fgate = "2:5020/1000", myfido = "2:5020/1000";
  const LayoutCase cases[] = {
      {"INTL only, no points",
       "99:100/5 Anna\n",
       {own, fgate, myfido},
       {"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\r\x01MSGID: x\rHi\r"},
       "\x01INTL 2:5020/1000 2:5020/1000\r\x01MSGID: x\rHi\r\x01Via 2:5020/1000" + Bytes(kVia) +
           Bytes(1, '\0'),
       {5020, 1000, 5020, 1000}},
      {"FromGate, kludges in any order, FMPT before TOPT, points everywhere",
       "99:100/7.1 Carl\n",
       {"99:100/1.2", fgate, "2:5020/1000.7"},
       {"John", "Carl", "s", 0,
        "\x01TOPT 7\r\x01PID: p\r\x01INTL 2:5020/1000 2:5020/1000\r\x01MSGID: m\r\x01"
        "FMPT 0\rText\r"},
       "\x01INTL 99:100/7 99:100/1\r\x01" "FMPT 2\r\x01TOPT 1\r\x01PID: p\r\x01MSGID: m\rText\r"
       "\x01Via 99:100/1.2" + Bytes(kVia) + Bytes(1, '\0'),
       {100, 7, 100, 1}},
      {"body text ends without a CR",
       "99:100/5 Anna\n",
       {own, fgate, myfido},
       {"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\rText"},
       "\x01INTL 2:5020/1000 2:5020/1000\rText\x01Via 2:5020/1000" + Bytes(kVia) + Bytes(1, '\0'),
       {5020, 1000, 5020, 1000}},
      {"body without its NUL keeps its last byte",
       "99:100/5 Anna\n",
       {own, fgate, myfido},
       {"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\rText\r", false},
       "\x01INTL 2:5020/1000 2:5020/1000\rText\r\x01Via 2:5020/1000" + Bytes(kVia) + Bytes(1, '\0'),
       {5020, 1000, 5020, 1000}},
      {"body of nothing but the INTL line",
       "99:100/5 Anna\n",
       {own, fgate, myfido},
       {"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\r", false},
       "\x01INTL 2:5020/1000 2:5020/1000\r\x01Via 2:5020/1000" + Bytes(kVia) + Bytes(1, '\0'),
       {5020, 1000, 5020, 1000}},
      {"every INTL, FMPT and TOPT line goes, duplicates too",
       "99:100/5 Anna\n",
       {own, fgate, myfido},
       {"Anna", "John", "s", 0,
        "\x01INTL 1:1/1 1:1/1\r\x01TOPT 9\r\x01PID: p\r\x01INTL 99:100/1 99:100/5\r\x01" "FMPT 0\r"
        "\x01TOPT 0\r\rText\r\x01INTL 5:5/5 5:5/5\r"},
       "\x01INTL 2:5020/1000 2:5020/1000\r\x01PID: p\r\rText\r\x01INTL 5:5/5 5:5/5\r"
       "\x01Via 2:5020/1000" + Bytes(kVia) + Bytes(1, '\0'),
       {5020, 1000, 5020, 1000}},
      {"an FMPT line that no CR closes is text of the body",
       "99:100/5 Anna\n",
       {own, fgate, myfido},
       {"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\r\x01" "FMPT 9\nx\xF3", false},
       "\x01INTL 2:5020/1000 2:5020/1000\r\x01" "FMPT 9\nx\xF3\x01Via 2:5020/1000" + Bytes(kVia) +
           Bytes(1, '\0'),
       {5020, 1000, 5020, 1000}},
      {"LFs are carried over",
       "99:100/5 Anna\n",
       {own, fgate, myfido},
       {"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\r\nLine\r\n"},
       "\x01INTL 2:5020/1000 2:5020/1000\r\nLine\r\n\x01Via 2:5020/1000" + Bytes(kVia) +
           Bytes(1, '\0'),
       {5020, 1000, 5020, 1000}},
      {"Via names the address as written in gate.cfg",
       "99:100/5 Anna\n",
       {own, fgate, "02:05020/01000.00"},
       {"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"},
       "\x01INTL 2:5020/1000 2:5020/1000\rHi\r\x01Via 02:05020/01000.00" + Bytes(kVia) +
           Bytes(1, '\0'),
       {5020, 1000, 5020, 1000}},
  };
  for (const LayoutCase& c : cases) {
    test::GateHome home;
    home.WriteConfig(c.cfg[0], c.cfg[1], c.cfg[2]);
    home.WriteUsers(c.users);
    const Bytes original = test::BuildMessage(c.message);
    home.WriteMessage("1.MSG", original);
    home.Run();
    const Bytes got = home.Message("1.MSG");
    EXPECT_EQ(got.substr(190), c.want_body) << c.what;
    EXPECT_EQ(test::Header(got),
              PatchedHeader(original, c.want[0], c.want[1], c.want[2], c.want[3]))
        << c.what;
    EXPECT_EQ(test::ListDir(home.Dir.Path()),
              (std::vector<std::string>{"gate.cfg", "gate.lck", "gate.log", "gate.usr", "net"}))
        << c.what;
    EXPECT_EQ(home.Console.Err, "") << c.what;
  }
}

TEST(Rewrite, HeaderBytesBeyondTheAddressesAndBitsAreKept) {
  test::GateHome home;
  home.WriteConfig();
  home.WriteUsers("99:100/5 Anna\n");
  Bytes original = test::BuildMessage(
      {"Anna", "John", "s", 0x0001, "\x01INTL 99:100/1 99:100/5\r" + Bytes(20000, 'b') + "\r"});
  for (size_t i = 144; i < 186; ++i) original[i] = static_cast<char>(0xC0 + i % 32);
  // Zone words of 0: the fill is no set of zone and point words, and its
  // eight bytes are carried over as they stand.
  for (size_t i = 176; i < 180; ++i) original[i] = '\0';
  original[188] = '\x12';
  original[189] = '\x34';
  home.WriteMessage("1.MSG", original);
#ifndef _WIN32
  chmod(home.NetPath("1.MSG").c_str(), 0640);
#endif
  home.Run();
  const Bytes got = home.Message("1.MSG");
  for (size_t i = 0; i < 190; ++i) {
    if (i == 166 || i == 167 || i == 168 || i == 169 || i == 172 || i == 173 || i == 174 ||
        i == 175 || i == 186 || i == 187)
      continue;
    EXPECT_EQ(got[i], original[i]) << "header byte " << i;
  }
  EXPECT_EQ(test::WordAt(got, 186), 0x01A1);
  // Length: less the cut INTL line, plus the new INTL and FMPT lines, plus
  // the Via line in place of the NUL, plus the new NUL.
  const Bytes via = "\x01Via 2:5020/1000.7" + Bytes(kVia);
  EXPECT_EQ(got.size(), original.size() - 24 + 30 + 8 + via.size());
  EXPECT_NE(got.find(Bytes(20000, 'b') + "\r\x01Via "), std::string::npos);
#ifndef _WIN32
  struct stat st;
  stat(home.NetPath("1.MSG").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

TEST(Rewrite, AMessageIsRebuiltOnlyOncePerRun) {
  // With the gate's own address equal to the FidoNet-side gate and its
  // FidoNet address equal to the user's, a rebuilt message passes again;
  // the scan must not meet it a second time, however the folder lists new
  // entries.
  test::GateHome home;
  home.WriteConfig("1:1/1", "1:1/1", "2:2/2");
  home.WriteUsers("2:2/2 K\n");
  home.Faults.SortedSearch = false;
  const int count = 300;
  for (int i = 0; i < count; ++i)
    home.WriteMessage(std::to_string(i) + ".MSG",
                      test::BuildMessage({"K", "X", "s", 0, "\x01INTL 1:1/1 2:2/2\rHi\r"}));
  home.Run();
  const std::string entry =
      "05/03/2024 09:07 K To Gate\r\n             To: X \r\n           Subj: s\r\n";
  EXPECT_EQ(home.Log().size(), count * entry.size());
  const Bytes once = home.Message("0.MSG").substr(190);
  EXPECT_EQ(std::count(once.begin(), once.end(), '\x01'), 2) << once;  // one INTL, one Via
}

TEST(Rewrite, AGateTmpFromAnEarlierVersionBlocksNothingAndIsSaidOnce) {
  test::GateHome home;
  home.WriteConfig();
  home.WriteUsers("99:100/5 Anna\n");
  const Bytes good = test::AnnaToJohn();
  home.WriteMessage("1.MSG", good);
  home.WriteMessage("2.MSG", good);
  const Bytes old = test::BuildMessage({"Carl\x1b]52;c;eA==\a", "Dora", "Re: \x1b[2J", 0, "Hi\r"});
  test::WriteFile(home.Home("gate.tmp"), old);
  EXPECT_EQ(home.Run(), 0);
  EXPECT_EQ(test::ReadFile(home.Home("gate.tmp")), old);
  EXPECT_NE(home.Message("1.MSG"), good);
  EXPECT_NE(home.Message("2.MSG"), good);
  // What it holds is said with its control bytes escaped.
  EXPECT_EQ(home.Console.Err,
            home.Home("gate.tmp") +
                ": left by an earlier version of the gate, holding a message from "
                "\"Carl\\x1b]52;c;eA==\\x07\" to \"Dora\", subject \"Re: \\x1b[2J\"; left alone: if "
                "that message is missing from the netmail folder, move this file back there as a "
                "*.MSG\n");
  const Bytes log = home.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6);
}

TEST(Rewrite, AMessageReplacedAfterItsJudgingIsPutBack) {
  // An editor saves a new version under the message's name while the gate
  // works on the old one: the gate must neither gate the old one in its
  // place nor rebuild the new file from the old file's line positions.
  const Bytes judged = test::AnnaToJohn();
  const Bytes saved = test::BuildMessage(
      {"Anna", "John", "s", 0, "\x01MSGID: 1\r\x01INTL 99:100/1 99:100/5\rEdited text\r"});
  for (bool back_fails : {false, true}) {
    test::GateHome home;
    home.WriteConfig();
    home.WriteUsers("99:100/5 Anna\n");
    home.WriteMessage("1.MSG", judged);
    bool replaced = false;
    home.Faults.Before = [&](test::FileOp op, const std::string& path) {
      // After the journal entry, just before the names are swapped: a
      // replacement before it is seen as a write by the check there.
      if (!replaced && (op == test::FileOp::Exchange || op == test::FileOp::SameFile) &&
          path.find("gatetmp.tmp") != std::string::npos) {
        test::WriteFile(home.NetPath("new"), saved);
        replaced = test::MoveOver(home.NetPath("new"), home.NetPath("1.MSG"));
      }
      // The exchange back fails as well: a double fault.
      if (back_fails && op == test::FileOp::SameFile) home.Faults.FailNext(test::FileOp::Exchange, EIO);
      if (back_fails && op == test::FileOp::Replace) home.Faults.FailNext(test::FileOp::Replace, EIO);
    };
    EXPECT_EQ(home.Run(), back_fails ? 1 : 0);
    home.Faults.Before = nullptr;
    if (!replaced) GTEST_SKIP() << "the system keeps a file open elsewhere from being replaced";
    if (!back_fails) {
      EXPECT_EQ(home.Message("1.MSG"), saved);
      EXPECT_FALSE(test::Exists(home.NetPath("gatetmp.tmp")));
      EXPECT_EQ(home.Console.Err, home.NetPath("1.MSG") +
                                      ": replaced by another program while being gated; left for "
                                      "the next run\n");
      home.Run();  // the saved version is judged on its own next time
      EXPECT_NE(home.Message("1.MSG").find("Edited text\r\x01Via "), std::string::npos);
      EXPECT_EQ(home.Message("1.MSG").find("\x01INTL 99:100/1"), std::string::npos);
    } else if (test::Exists(home.NetPath("2.MSG"))) {
      // Where names can be swapped: the other program's version becomes a
      // message of its own, which no run clears; each file is named.
      EXPECT_FALSE(test::Exists(home.NetPath("gatetmp.tmp")));
      EXPECT_EQ(test::ReadFile(home.NetPath("2.MSG")), saved);
      EXPECT_NE(home.Message("1.MSG").find("Hi\r\x01Via "), std::string::npos);
      EXPECT_EQ(home.Console.Err,
                home.NetPath("1.MSG") +
                    ": replaced by another program while being gated, and putting it back "
                    "failed: " + home.Faults.ErrorText(EIO) + "; " + home.NetPath("1.MSG") +
                    " holds the message as gated, " + home.NetPath("2.MSG") +
                    " the other program's version\n");
      // The next run keeps it, and judges it as a message.
      home.Console.Err.clear();
      home.Run();
      EXPECT_NE(home.Message("2.MSG").find("Edited text\r\x01Via "), std::string::npos);
    } else {
      // Where they cannot, the check by name comes first: nothing moved.
      EXPECT_EQ(home.Message("1.MSG"), saved);
    }
  }
}

// Whether this system can swap two names in the scratch folders.
bool SystemExchanges() {
  test::TempDir dir;
  test::WriteFile(dir / "a", "a");
  test::WriteFile(dir / "b", "b");
  NativeFileSystem files;
  return files.Exchange(test::GatePath(dir / "a"), test::GatePath(dir / "b")) == 0;
}

TEST(Rewrite, AMessageStillBeingWrittenIsLeftWholeAsTheWriterWroteIt) {
  // A tosser or an editor writes the message in place, in pieces, while the
  // gate rebuilds it: the gate must not put a copy cut short in its place.
  const Bytes start = test::AnnaToJohn();
  const Bytes more = "and more text\r";
  struct Case {
    const char* what;
    bool by_name;
    test::FileOp when;  // the writer writes just before this operation
    bool journalled;    // caught after the journal entry was written
  } cases[] = {
      {"before the check after the copy", false, test::FileOp::Changed, false},
      {"just before the exchange", false, test::FileOp::Exchange, true},
      {"just before the check by name", true, test::FileOp::SameFile, true},
  };
  for (const Case& c : cases) {
    if (!c.by_name && !SystemExchanges()) continue;
    test::GateHome home;
    home.WriteConfig();
    home.WriteUsers("99:100/5 Anna\n");
    home.WriteMessage("1.MSG", start);
    home.Faults.NoExchange = c.by_name;
    bool written = false;
    home.Faults.Before = [&](test::FileOp op, const std::string&) {
      if (op != c.when || written) return;
      written = true;
      std::ofstream(home.NetPath("1.MSG"), std::ios::binary | std::ios::app) << more;
    };
    EXPECT_EQ(home.Run(), 0) << c.what;
    home.Faults.Before = nullptr;
    ASSERT_TRUE(written) << c.what;
    EXPECT_EQ(home.Message("1.MSG"), start + more) << c.what;
    const std::string entry =
        "05/03/2024 09:07 Anna To Gate\r\n             To: John \r\n           Subj: s\r\n";
    EXPECT_EQ(home.Log(), c.journalled ? entry : "") << c.what;
    EXPECT_FALSE(test::Exists(home.NetPath("gatetmp.tmp"))) << c.what;
    EXPECT_EQ(home.Console.Err,
              home.NetPath("1.MSG") + ": being written by another program; left for the next run\n")
        << c.what;
    // Once written, the next run gates it whole.
    home.Console.Err.clear();
    home.Run();
    EXPECT_NE(home.Message("1.MSG").find("Hi\r\0and more text\r\x01Via "s), std::string::npos)
        << c.what;
    EXPECT_EQ(home.Console.Err, "") << c.what;
  }
}

// A message cut short while it is copied: by a writer that truncates it,
// it is being written and left for the next run; without any change to it,
// the read that came short is a failure.
TEST(Rewrite, AMessageThatShrinksWhileItIsCopiedIsLeftForTheNextRun) {
  const Bytes long_one = test::BuildMessage({"Anna", "John", "s", 0, "\x01INTL 99:100/1 99:100/5\r" + Bytes(20000, 'x')});
  for (bool truncated : {true, false}) {
    test::GateHome home;
    home.PrepareAnna(0);
    home.WriteMessage("1.MSG", long_one);
    home.Faults.Before = [&](test::FileOp op, const std::string&) {
      if (op != test::FileOp::CopyAttributes) return;
      if (truncated) {
        std::error_code error;
        std::filesystem::resize_file(home.NetPath("1.MSG"), 3000, error);
        ASSERT_FALSE(error) << error.message();
      } else {
        home.Faults.FailNext(test::FileOp::CopyRange, kShortRead);
      }
    };
    EXPECT_EQ(home.Run(), truncated ? 0 : 1) << truncated;
    EXPECT_EQ(home.Console.Err, home.NetPath("1.MSG") + (truncated ? ": being written by another program; left for the next run\n"
                                                                    : ": short read; message left unchanged\n"))
        << truncated;
    EXPECT_EQ(home.Message("1.MSG"), truncated ? long_one.substr(0, 3000) : long_one) << truncated;
    EXPECT_EQ(home.Log(), "") << truncated;
    EXPECT_FALSE(test::Exists(home.NetPath("gatetmp.tmp"))) << truncated;
  }
}

// A folder on another file system than the scratch folders, or "" when the
// machine has none: /dev/shm on POSIX, a drive named by GATE_OTHER_DRIVE on
// Windows.
std::string OtherFileSystem(const test::TempDir& here) {
#ifdef _WIN32
  (void)here;
  const char* drive = std::getenv("GATE_OTHER_DRIVE");
  return drive && *drive ? drive : "";
#else
  struct stat a, b;
  if (access("/dev/shm", W_OK) != 0 || stat(here.Path().c_str(), &a) != 0 ||
      stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    return "";
  return "/dev/shm";
#endif
}

// The rebuilt message is made beside the message: the home folder may lie
// on any file system.
TEST(Rewrite, HomeOnAnotherFileSystem) {
  test::GateHome home;
  const std::string other = OtherFileSystem(home.Dir);
  if (other.empty()) GTEST_SKIP() << "no second file system here";
  test::TempDir net_dir(other);
  test::WriteFile(home.Home("gate.cfg"), "ADDRESS 99:100/1\nFIDOGATE 2:5020/1000\n"
                                         "MYFIDOADDRESS 2:5020/1000\nNETMAIL " + net_dir.Path() + "\n");
  home.WriteUsers("99:100/5 Anna\n");
  const Bytes good = test::AnnaToJohn();
  test::WriteFile(net_dir / "1.MSG", good);
  test::WriteFile(net_dir / "2.MSG", good);
  EXPECT_EQ(home.Run(), 0);
  EXPECT_NE(test::ReadFile(net_dir / "1.MSG"), good);
  EXPECT_NE(test::ReadFile(net_dir / "2.MSG"), good);
  EXPECT_EQ(test::ListDir(net_dir.Path()), (std::vector<std::string>{"1.MSG", "2.MSG"}));
  EXPECT_NE(test::ReadFile(home.Home("gate.log")), "");
  EXPECT_EQ(home.Console.Err, "");
}

// The failure sweep: every file operation of a run is made to fail in turn
// (once, or from then on), or the process is stopped there; the message is
// never lost and never half-written under its name, and the next run
// carries on.
struct Sweep {
  bool by_name = false;           // the system cannot swap names
  size_t batch = 64;              // messages per commit
  // Each file and folder flushed, where the system could flush its file
  // systems at once.
  bool per_file = false;
  Bytes first, second;            // the two messages as written
  Bytes first_done, second_done;  // as a clean run rebuilds them
  int first_op = 0;               // the first operation on a message
  int second_op = 0;              // the first operation on the second message
  int copy_read = 0;              // the last read of the first message, in its copy
  int clean_ops = 0;              // the operations of a clean run

  explicit Sweep(bool names_only = false, size_t batch_limit = 1, bool per_file_flushes = false)
      : by_name(names_only), batch(batch_limit), per_file(per_file_flushes) {
    first = test::BuildMessage(
        {"Anna", "John", "s", 0,
         "\x01PID: p\r\x01TOPT 0\r\x01INTL 99:100/1 99:100/5\r\x01MSGID: " + Bytes(5000, 'm') +
             "\r\x01" "FMPT 0\r" + Bytes(7000, 'x') + "\r"});
    // The top block runs past the first read, so the scan reads on: an
    // early end of the data there must not hide the FMPT line.
    second = test::BuildMessage({"Anna", "Bob", "t", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"});
    test::GateHome clean;
    Setup(clean);
    clean.Run();
    first_done = clean.Message("1.MSG");
    second_done = clean.Message("2.MSG");
    const std::vector<std::string>& log = clean.Faults.Log();
    clean_ops = clean.Faults.Operations();
    for (size_t i = 0; i < log.size(); ++i) {
      if (first_op == 0 && log[i].find("1.MSG") != std::string::npos) first_op = int(i) + 1;
      if (second_op == 0 && log[i].find("2.MSG") != std::string::npos) second_op = int(i) + 1;
      if (log[i].rfind("read ", 0) == 0 && log[i].find("1.MSG") != std::string::npos) copy_read = int(i) + 1;
    }
  }

  void Setup(test::GateHome& home) const {
    home.Faults.NoExchange = by_name;
    home.Faults.PerFileFlushes = per_file;
    home.BatchLimit = batch;
    home.WriteConfig("99:100/1", "2:5020/1000", "2:5020/1000.7");
    home.WriteUsers("99:100/5 Anna\n");
    home.WriteMessage("1.MSG", first);
    home.WriteMessage("2.MSG", second);
  }

  // Every message is under its name, unchanged or complete; nothing else
  // is in the netmail folder. With `first_only`, the failure was confined
  // to the first message, and the second must have been gated as usual.
  void Check(const test::GateHome& home, const std::string& what, bool first_only) const {
    struct Message {
      std::string name;
      const Bytes &original, &done;
    } messages[] = {{"1.MSG", first, first_done}, {"2.MSG", second, second_done}};
    for (const Message& m : messages) {
      const Bytes now = home.Message(m.name);
      EXPECT_TRUE(now == m.original || now == m.done) << what << ": " << m.name << " damaged or lost";
    }
    // One message at a time, a failure of the first leaves the second to
    // be gated as usual; in one batch, it may hold both back.
    if (first_only && batch == 1) {
      EXPECT_EQ(home.Message("2.MSG"), second_done) << what << ": second message not gated";
    }
    // A scratch file may be left over: it holds nothing that is needed,
    // and the next run removes it.
    for (const std::string& name : test::ListDir(home.Net))
      EXPECT_TRUE(name == "1.MSG" || name == "2.MSG" || name == "gatetmp.tmp" || name == "gatetm01.tmp")
          << what << ": stray " << name;
  }

  // The run after: both messages gated, nothing said, nothing in its way.
  void CheckNextRun(test::GateHome& home, const std::string& what) const {
    home.Console.Err.clear();
    EXPECT_EQ(home.Run(), 0) << what;
    EXPECT_EQ(home.Message("1.MSG"), first_done) << what;
    EXPECT_EQ(home.Message("2.MSG"), second_done) << what;
    EXPECT_EQ(home.Console.Err, "") << what;
    EXPECT_EQ(home.Faults.OpenHandles(), 0) << what;
    EXPECT_EQ(test::ListDir(home.Net), (std::vector<std::string>{"1.MSG", "2.MSG"})) << what;
  }
};

TEST(Rewrite, NoFailureLosesAMessage) {
  // Every code the file system can give: the gate's own, with kShortRead
  // an early end of the data on a read or a copy, kNotSupported a copy
  // inside the system that cannot be made there, and the system's.
  const int codes[] = {kNotFound,       kShortRead,    kShortWrite, kFileNotOpen,
                       kNotRegularFile, kNotSupported, EIO,         EACCES,
                       ENOSPC};
  // Where the system flushes its file systems at once, the swapping runs
  // are swept with each file's flushes too.
  for (const auto& [by_name, batch, per_file] :
       {std::tuple{false, 1, false}, std::tuple{true, 1, false}, std::tuple{false, 64, false},
        std::tuple{true, 64, false}, std::tuple{false, 1, true}, std::tuple{false, 64, true}}) {
    if (per_file && !test::GateHome().Faults.SyncsFileSystems()) continue;
    const Sweep sweep(by_name, batch, per_file);
    for (int code : codes) {
      for (bool persistent : {false, true}) {
        int k = sweep.first_op;
        for (;; ++k) {
          test::GateHome home;
          // The disk's own flushes for one code only: the rest of the
          // sweep would wait on them and prove nothing more.
          home.Faults.NoSync = !(code == EIO && !by_name && batch == 1);
          sweep.Setup(home);
          home.Faults.FailAt(k, code, persistent);
          const int exit_code = home.Run();
          const std::string what = std::string(by_name ? "by name, " : "") + (per_file ? "per file, " : "") + "batch " +
                                   std::to_string(batch) + ", code " +
                                   std::to_string(code) + " at " + std::to_string(k) +
                                   (persistent ? " on" : "");
          // A failure said is a failure in the exit status too.
          EXPECT_EQ(exit_code, home.Console.Err.empty() ? 0 : 1) << what << home.Console.Err;
          EXPECT_EQ(home.Faults.OpenHandles(), 0) << what;
          if (home.Faults.Fired() == 0) {
            EXPECT_EQ(home.Message("1.MSG"), sweep.first_done);
            break;
          }
          sweep.Check(home, what, !persistent && k < sweep.second_op);
          // Every failure of a message is reported, once; the netmail
          // folder's flush at the end of each batch, the home folder's at
          // the end of the run, and, where the failure is persistent, a
          // journal's cut-back and a batch note's clearing that fail (once
          // a batch each) may add one line each.
          const int batches = batch == 1 ? 2 : 1;
          EXPECT_LE(std::count(home.Console.Err.begin(), home.Console.Err.end(), '\n'),
                    2 + batches + 1 + (persistent ? 2 * batches : 0))
              << what << "\n" << home.Console.Err;
          // A clean run afterwards gates whatever is left.
          home.Faults.FailAt(0, 0);
          sweep.CheckNextRun(home, what + ", then clean");
        }
        // The sweep reached every operation of the run, and no further.
        EXPECT_EQ(k, sweep.clean_ops + 1) << "code " << code << (persistent ? " on" : "");
      }
    }
  }
}

TEST(Rewrite, FailuresAreReportedWithTheFileAndWhereTheMessageIs) {
  const Sweep sweep;
  // Where names can be swapped, the judged file is checked under the
  // scratch name after the swap; elsewhere by its own name before a
  // replacing rename.
  enum Ways { Both, Swapping, ByName };
  struct Case {
    Ways ways;
    test::FileOp op;
    const char* path;   // a part of the path of the operation to fail
    const char* named;  // the file named before the reason, if not the message
    std::string where;
  } cases[] = {
      {Both, test::FileOp::CopyAttributes, "gatetmp.tmp", "gatetmp.tmp", "message left unchanged"},
      {Both, test::FileOp::Read, "1.MSG", nullptr, "message left unchanged"},
      {Both, test::FileOp::Write, "gatetmp.tmp", "gatetmp.tmp", "message left unchanged"},
      {Both, test::FileOp::Flush, "gatetmp.tmp", "gatetmp.tmp", "message left unchanged"},
      {Both, test::FileOp::Changed, "1.MSG", nullptr, "message left unchanged"},
      {Both, test::FileOp::Open, "gate.log", "gate.log", "message left unchanged"},
      {Both, test::FileOp::Write, "gate.log", "gate.log", "message left unchanged"},
      {Both, test::FileOp::Flush, "gate.log", "gate.log", "message left unchanged"},
      {Swapping, test::FileOp::Exchange, "1.MSG", nullptr, "message left unchanged"},
      {Swapping, test::FileOp::SameFile, "gatetmp.tmp", "gatetmp.tmp", "message left unchanged"},
      {Swapping, test::FileOp::Delete, "gatetmp.tmp", "gatetmp.tmp", "message gated, but "},
      {ByName, test::FileOp::SameFile, "1.MSG", nullptr, "message left unchanged"},
      {ByName, test::FileOp::Replace, "1.MSG", nullptr, "message left unchanged"},
  };
  const bool swaps = SystemExchanges();
  for (bool by_name : {false, true}) {
    if (!by_name && !swaps) continue;
    for (size_t n = 0; n < std::size(cases); ++n) {
      const Case& c = cases[n];
      if (c.ways == (by_name ? Swapping : ByName)) continue;
      test::GateHome home;
      sweep.Setup(home);
      home.Faults.NoExchange = by_name;
      // The flushes of each file, as on a system that cannot flush its
      // file systems at once.
      home.Faults.PerFileFlushes = true;
      bool armed = false;
      if (c.op == test::FileOp::Read) {
        home.Faults.FailAt(sweep.copy_read, EIO);
      } else {
        // Armed once the first message's handling begins: the scan's own
        // start removes a leftover scratch file, and may not take the fault.
        home.Faults.Before = [&, c](test::FileOp op, const std::string& path) {
          if (armed || op != test::FileOp::Open || path.find("1.MSG") == std::string::npos) return;
          armed = true;
          home.Faults.FailNext(c.op, EIO, c.path);
        };
      }
      home.Run();
      const std::string what = std::string(by_name ? "by name, " : "swapping, ") +
                               test::FileOpName(c.op) + " " + c.path;
      const std::string named =
          c.named == nullptr ? ""
          : std::string(c.named) == "gatetmp.tmp" ? home.NetPath(c.named) + ": "
                                                  : home.Home(c.named) + ": ";
      std::string want = home.NetPath("1.MSG") + ": " + named + home.Faults.ErrorText(EIO) +
                         "; " + c.where;
      if (c.where.back() == ' ') want += home.NetPath("gatetmp.tmp") + " is left over";
      EXPECT_EQ(home.Console.Err.substr(0, home.Console.Err.find('\n')), want) << what;
      // A failed rebuild leaves no journal entry; the second message's
      // alone. (A journal that fails while it is written may keep what
      // reached it, and a failure after the journal keeps the entry.)
      const Bytes log = home.Log();
      const bool gated = c.where.find("gated") != std::string::npos;
      if (std::string(c.path) != "gate.log" && c.op != test::FileOp::Exchange &&
          c.op != test::FileOp::SameFile && c.op != test::FileOp::Replace) {
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), gated ? 6 : 3) << what;
      }
      EXPECT_EQ(home.Message("1.MSG"), gated ? sweep.first_done : sweep.first) << what;
      EXPECT_EQ(home.Message("2.MSG"), sweep.second_done) << what;
      // The scratch file never outlives the handling, unless it held the
      // old version.
      if (!gated) {
        EXPECT_FALSE(test::Exists(home.NetPath("gatetmp.tmp"))) << what;
      }
      EXPECT_EQ(home.Faults.OpenHandles(), 0) << what;
    }
  }
  // The folder's flush at the end of the batch has its own line: by
  // itself, or the second flush of the file systems, after the exchanges.
  for (bool per_file : {true, false}) {
    test::GateHome home;
    sweep.Setup(home);
    home.Faults.PerFileFlushes = per_file;
    if (!per_file && !home.Faults.SyncsFileSystems()) continue;
    int syncs = 0;
    if (per_file) {
      home.Faults.FailNext(test::FileOp::FlushDir, EIO, "net");
    } else {
      home.Faults.Before = [&](test::FileOp op, const std::string&) {
        if (op == test::FileOp::SyncFs && ++syncs == 2) home.Faults.FailNext(test::FileOp::SyncFs, EIO);
      };
    }
    home.Run();
    EXPECT_EQ(home.Console.Err, home.Net + test::kSep + ": cannot put the folder on the disk: " +
                                    home.Faults.ErrorText(EIO) + "\n")
        << per_file;
    EXPECT_EQ(home.Message("1.MSG"), sweep.first_done) << per_file;
  }
}

// Where there is no fork, the persistent sweep above stands in for this
// one: from the failing operation on nothing reaches the disk, which is
// what the disk shows after a stop there.
#ifndef _WIN32
TEST(Rewrite, StoppingAnywhereLosesNothing) {
  // Where the system flushes its file systems at once, the swapping runs
  // are swept with each file's flushes too.
  for (const auto& [by_name, batch, per_file] :
       {std::tuple{false, 1, false}, std::tuple{true, 1, false}, std::tuple{false, 64, false},
        std::tuple{true, 64, false}, std::tuple{false, 1, true}, std::tuple{false, 64, true}}) {
    if (per_file && !test::GateHome().Faults.SyncsFileSystems()) continue;
    const Sweep sweep(by_name, batch, per_file);
    int k = sweep.first_op;
    for (;; ++k) {
      test::GateHome home;
      sweep.Setup(home);
      // A stop loses nothing that a flush would keep: no waits on the disk.
      home.Faults.NoSync = true;
      home.Faults.StopAt(k);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(home.Run() == 0 ? 0 : 1);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      const std::string what = std::string(by_name ? "by name, " : "") + (per_file ? "per file, " : "") +
                               "batch " + std::to_string(batch) + ", stop at " + std::to_string(k);
      if (WEXITSTATUS(status) != test::kStopExitCode) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        break;
      }
      sweep.Check(home, what, false);
      // No wedge: the next run gates both, says nothing, and adds one entry
      // for each message it gates now.
      const Bytes log_before = home.Log();
      home.Faults.StopAt(0);
      const bool first_left = home.Message("1.MSG") != sweep.first_done;
      const bool second_left = home.Message("2.MSG") != sweep.second_done;
      sweep.CheckNextRun(home, what + ", then clean");
      const Bytes added = home.Log().substr(log_before.size());
      EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 3 * (first_left + second_left)) << what;
    }
    EXPECT_EQ(k, sweep.clean_ops + 1);
  }
}

// An editor saves a message by rename while the gate rebuilds it, and the
// gate is stopped right after the exchange that moved the editor's version
// under the scratch name: the next run never removes that version. It goes
// back under its name where that still holds the gate's rebuilt form of the
// older version, else it becomes a new message; either way it is said.
TEST(Rewrite, AVersionSavedAtTheExchangeSurvivesAStop) {
  if (!SystemExchanges()) GTEST_SKIP() << "the system cannot swap two names here";
  const Bytes edited = test::BuildMessage({"Editor", "Someone", "edited", 0, "Hi\r"});
  for (size_t batch : {1, 64}) {
    for (bool name_changed_again : {false, true}) {
      const std::string what = "batch " + std::to_string(batch) + (name_changed_again ? ", renamed again" : "");
      test::GateHome home;
      home.BatchLimit = batch;
      home.PrepareAnna(2);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        home.Faults.Before = [&](test::FileOp op, const std::string& path) {
          if (op != test::FileOp::Exchange || path.find("1.MSG") == std::string::npos) return;
          test::WriteFile(home.NetPath("edit.tmp"), edited);
          if (!test::MoveOver(home.NetPath("edit.tmp"), home.NetPath("1.MSG"))) _exit(3);
          home.Faults.StopAt(home.Faults.Operations() + 1);
        };
        _exit(home.Run());
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == test::kStopExitCode) << what;
      // The editor's version lies under the scratch name, the rebuilt form
      // of the old one under the message's name.
      const std::string scratch = home.NetPath("gatetmp.tmp");
      ASSERT_EQ(test::ReadFile(scratch), edited) << what;
      ASSERT_TRUE(home.Gated("1.MSG")) << what;
      if (name_changed_again) {
        test::WriteFile(home.NetPath("new.tmp"), test::AnnaToJohn());
        ASSERT_TRUE(test::MoveOver(home.NetPath("new.tmp"), home.NetPath("1.MSG")));
      }

      home.Faults.Before = nullptr;
      home.Console.Err.clear();
      EXPECT_EQ(home.Run(), 0) << what;
      const std::string line = scratch + ": another program's version of " + home.NetPath("1.MSG") +
                               ", which an interrupted run left here; ";
      if (name_changed_again) {
        EXPECT_EQ(home.Console.Err, line + "saved as " + home.NetPath("3.MSG") + "\n") << what;
        EXPECT_EQ(home.Message("3.MSG"), edited) << what;
        EXPECT_TRUE(home.Gated("1.MSG")) << what;
      } else {
        EXPECT_EQ(home.Console.Err, line + "put back under its name\n") << what;
        EXPECT_EQ(home.Message("1.MSG"), edited) << what;
        EXPECT_FALSE(test::Exists(home.NetPath("3.MSG"))) << what;
      }
      EXPECT_TRUE(home.Gated("2.MSG")) << what;
      EXPECT_FALSE(test::Exists(scratch)) << what;
      // The note is gone with what it named: a third run says nothing.
      home.Console.Err.clear();
      EXPECT_EQ(home.Run(), 0) << what;
      EXPECT_EQ(home.Console.Err, "") << what;
    }
  }
}
#endif

}  // namespace
}  // namespace gate
