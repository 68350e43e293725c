// A round trip through a real FidoNet tosser: crashwrite makes packets,
// crashmail tosses them into a *.msg netmail area, the gate runs there, and
// crashmail scans the area and packs what it exports. The packets it writes
// are read back here and must carry each message addressed exactly as the
// gate decided, or exactly as it was tossed when the gate left it alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "message/Address.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

bool Have(const char* tool) {
  return system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// One message of a type-2 packet (FTS-0001).
struct PackedMessage {
  uint16_t OrigNode, DestNode, OrigNet, DestNet;
  std::string To, From, Subject;
  Bytes Text;
};

std::vector<PackedMessage> ReadPacket(const Bytes& data) {
  std::vector<PackedMessage> messages;
  size_t at = 58;  // the packet header
  auto word = [&](size_t offset) { return test::WordAt(data, offset); };
  auto text = [&]() {
    size_t end = data.find('\0', at);
    if (end == std::string::npos) end = data.size();
    std::string s = data.substr(at, end - at);
    at = end + 1;
    return s;
  };
  while (at + 2 <= data.size() && word(at) == 2) {
    PackedMessage m;
    m.OrigNode = word(at + 2);
    m.DestNode = word(at + 4);
    m.OrigNet = word(at + 6);
    m.DestNet = word(at + 8);
    at += 14 + 20;  // type, five words, cost, then the fixed 20-byte date
    m.To = text();
    m.From = text();
    m.Subject = text();
    m.Text = text();
    messages.push_back(m);
  }
  return messages;
}

// zone:net/node.point of destination and origin, as the control lines at
// the top of a body give them.
struct Route {
  FidoAddress Dest, Orig;
};
Route RouteOf(const Bytes& text) {
  Route r;
  std::string intl, fmpt, topt;
  size_t at = 0;
  while (at < text.size() && text[at] == '\x01') {
    size_t cr = text.find('\r', at);
    std::string line = text.substr(at, cr - at);
    if (line.rfind("\x01INTL ", 0) == 0) intl = line.substr(6);
    if (line.rfind("\x01" "FMPT ", 0) == 0) fmpt = line.substr(6);
    if (line.rfind("\x01TOPT ", 0) == 0) topt = line.substr(6);
    at = cr + 1;
  }
  size_t blank = intl.find(' ');
  EXPECT_NE(blank, std::string::npos) << "no INTL line in " << text;
  EXPECT_TRUE(ParseAddress(intl.substr(0, blank) + (topt.empty() ? "" : "." + topt), r.Dest));
  EXPECT_TRUE(ParseAddress(intl.substr(blank + 1) + (fmpt.empty() ? "" : "." + fmpt), r.Orig));
  return r;
}

struct Case {
  std::string subject;  // identifies the message
  std::string from, from_addr, to, to_addr;
  std::optional<std::pair<std::string, std::string>> gated;  // new dest, orig
  // Written here by a gate user's editor, straight into the area with Local
  // set, rather than tossed in from a packet.
  bool local = false;
};

struct Setup {
  std::string address, fidogate, myfido;
  std::vector<std::string> akas;
  std::string users;
  std::vector<std::vector<Case>> cycles;  // each: a toss, the gate, a scan
  // The tosser adds an INTL line to every netmail it tosses; without it,
  // netmail inside one zone comes in as FTS-0001 writes it, with none.
  bool force_intl = true;
  std::string more_config = "";  // further lines of gate.cfg
};

// zone:net/node of an address, for the packet it travels in.
std::string NodeOf(const std::string& address) { return address.substr(0, address.find('.')); }

std::string SubjectOf(const Bytes& m) { return m.substr(72, m.find('\0', 72) - 72); }

// The messages in the packets the scan made, by subject; the packets are
// removed, so that the next cycle sees only its own.
std::map<std::string, std::vector<PackedMessage>> TakePackets(const test::TempDir& root) {
  std::map<std::string, std::vector<PackedMessage>> packed;
  for (const std::string& dir : test::ListDir(root.Path())) {
    if (dir != "pk" && dir.rfind("out", 0) != 0) continue;
    for (const std::string& name : test::ListDir(root / dir)) {
      if (name.size() < 4 || (name.substr(name.size() - 4) != ".out" && name.substr(name.size() - 4) != ".pkt"))
        continue;
      for (const PackedMessage& m : ReadPacket(test::ReadFile(root / (dir + "/" + name))))
        packed[m.Subject].push_back(m);
      std::remove((root / (dir + "/" + name)).c_str());
    }
  }
  return packed;
}

// The whole chain as a sysop runs it, with nothing in between: packets
// from the gate users' nodes and from the FidoNet-side gate are tossed,
// the gate runs on the netmail area, the tosser scans the area and packs
// what it exports.
void RoundTrip(const Setup& setup) {
  test::TempDir root;
  const std::string r = root.Path();
  for (const char* dir : {"in", "out", "tmp", "pk", "nm", "bad", "w", "home"})
    test::MakeDir(root / dir);
  std::string prefs = "SYSOP \"Sysop\"\nLOGFILE \"" + r + "/cm.log\"\nLOGLEVEL 3\n"
                      "DUPEFILE \"" + r + "/dupes\" 200\nDUPEMODE IGNORE\n"
                      "INBOUND \"" + r + "/in\"\nOUTBOUND \"" + r + "/out\"\n"
                      "TEMPDIR \"" + r + "/tmp\"\nCREATEPKTDIR \"" + r + "/pk\"\n"
                      "PACKETDIR \"" + r + "/pk\"\nSTATSFILE \"" + r + "/stats\"\n"
                      + std::string(setup.force_intl ? "FORCEINTL\n" : "") +
                      "IMPORTEMPTYNETMAIL\nALLOWKILLSENT\n";
  for (const std::string& aka : setup.akas) prefs += "AKA " + aka + "\n";
  prefs += "ROUTE \"2:*/*.*\" \"*:*/*.0\" " + setup.akas[1] + "\n";
  prefs += "ROUTE \"99:*/*.*\" \"*:*/*.0\" " + setup.akas[0] + "\n";
  prefs += "NETMAIL \"NETMAIL\" " + setup.akas[0] + " MSG \"" + r + "/nm\"\n";
  prefs += "AREA \"BAD\" " + setup.akas[0] + " MSG \"" + r + "/bad\"\n";
  test::WriteFile(root / "crashmail.prefs", prefs);
  const std::string crashmail = "crashmail SETTINGS " + Quote(r + "/crashmail.prefs");

  test::WriteFile(root / "home/gate", test::ReadFile(GATE_PROGRAM));
  chmod((root / "home/gate").c_str(), 0755);
  test::WriteFile(root / "home/gate.cfg", "ADDRESS " + setup.address + "\nFIDOGATE " +
                                              setup.fidogate + "\nMYFIDOADDRESS " +
                                              setup.myfido + "\nNETMAIL " + r + "/nm\n" +
                                              setup.more_config);
  test::WriteFile(root / "home/gate.usr", setup.users);

  const Bytes text = "First line of the text.\rSecond line, with some words.\r";
  test::WriteFile(root / "text.txt", "First line of the text.\nSecond line, with some words.\n");
  std::map<std::string, int> exported;  // over all cycles
  for (size_t cycle = 0; cycle < setup.cycles.size(); ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
    const std::vector<Case>& cases = setup.cycles[cycle];
    int tossed_count = 0;
    for (const Case& c : cases) {
      if (c.local) continue;
      const std::string cmd = "crashwrite DIR " + Quote(r + "/w") + " FROMNAME " + Quote(c.from) +
                              " FROMADDR " + c.from_addr + " TONAME " + Quote(c.to) + " TOADDR " +
                              c.to_addr + " PKTFROMADDR " + NodeOf(c.from_addr) + " PKTTOADDR " +
                              c.to_addr + " SUBJECT " + Quote(c.subject) + " TEXT " +
                              Quote(r + "/text.txt") + " >/dev/null";
      ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
      ++tossed_count;
    }
    // Another gateway's packets carry INTL only between zones: here, none.
    if (!setup.force_intl) {
      for (const std::string& name : test::ListDir(root / "w")) {
        Bytes packet = test::ReadFile(root / ("w/" + name));
        for (size_t at; (at = packet.find("\x01INTL ")) != std::string::npos;)
          packet.erase(at, packet.find('\r', at) + 1 - at);
        test::WriteFile(root / ("w/" + name), packet);
      }
    }
    if (tossed_count > 0) {
      ASSERT_EQ(system((crashmail + " TOSSDIR " + Quote(r + "/w") + " NOSECURITY >/dev/null").c_str()), 0);
    }
    // A gate user's editor on this system writes straight into the area.
    int next = 2;
    for (const std::string& name : test::ListDir(root / "nm")) next = std::max(next, std::atoi(name.c_str()) + 1);
    for (const Case& c : cases) {
      if (!c.local) continue;
      FidoAddress dest, orig;
      ASSERT_TRUE(ParseAddress(c.to_addr, dest) && ParseAddress(c.from_addr, orig));
      std::string kludges = "\x01INTL " + ShortText(dest) + " " + ShortText(orig) + "\r";
      if (orig.Point) kludges += "\x01" "FMPT " + std::to_string(orig.Point) + "\r";
      if (dest.Point) kludges += "\x01TOPT " + std::to_string(dest.Point) + "\r";
      Bytes m = test::BuildMessage({c.from, c.to, c.subject, 0x0100, kludges + "\x01MSGID: " +
                                    c.from_addr + " 1234abcd\r" + text});
      test::WriteFile(root / ("nm/" + std::to_string(next++) + ".msg"), m);
    }

    // Every message of the cycle is in the area, as the toss or the editor
    // left it.
    std::map<std::string, Bytes> before, after;
    auto snapshot = [&](std::map<std::string, Bytes>& into) {
      for (const std::string& name : test::ListDir(root / "nm")) {
        if (name == "1.msg") continue;
        Bytes m = test::ReadFile(root / ("nm/" + name));
        if (m.size() > 190) into[SubjectOf(m)] = m;
      }
    };
    snapshot(before);
    for (const Case& c : cases) {
      ASSERT_EQ(before.count(c.subject), 1u) << c.subject << " not in the area";
      // What the test is about: such netmail really comes in without INTL.
      if (!setup.force_intl && !c.local) {
        EXPECT_EQ(before[c.subject].find("\x01INTL"), std::string::npos) << c.subject;
      }
    }

    ASSERT_EQ(system((Quote(r + "/home/gate") + " >/dev/null").c_str()), 0);
    snapshot(after);
    ASSERT_EQ(system((crashmail + " SCAN >/dev/null").c_str()), 0);
    std::map<std::string, std::vector<PackedMessage>> packed = TakePackets(root);
    for (const auto& [subject, messages] : packed) exported[subject] += static_cast<int>(messages.size());

    for (const Case& c : cases) {
      SCOPED_TRACE(c.subject);
      const Bytes& ours = after[c.subject];
      if (!c.gated) {
        EXPECT_EQ(packed.count(c.subject), 0u) << "exported although left alone";
        EXPECT_EQ(ours, before[c.subject]) << "changed although left alone";
        EXPECT_EQ(test::ReadFile(root / "home/gate.log").find(c.subject), std::string::npos);
        continue;
      }
      ASSERT_EQ(packed.count(c.subject), 1u) << "not exported";
      ASSERT_EQ(packed[c.subject].size(), 1u) << "exported more than once";
      const PackedMessage& m = packed[c.subject][0];
      // What the tosser sends is the body as it stands in the area, with its
      // own Via line added after it.
      const Bytes body = ours.substr(190, ours.size() - 191);
      EXPECT_EQ(m.Text.substr(0, body.size()), body);
      EXPECT_NE(m.Text.find(text), std::string::npos) << "body text damaged";
      EXPECT_NE(m.Text.find(" Telkaro'S Gate v1.01\r"), std::string::npos) << "no Via line of ours";
      EXPECT_EQ(m.From, c.from);
      EXPECT_EQ(m.To, c.to);
      FidoAddress dest, orig;
      ASSERT_TRUE(ParseAddress(c.gated->first, dest) && ParseAddress(c.gated->second, orig));
      const Route route = RouteOf(m.Text);
      EXPECT_EQ(route.Dest, dest);
      EXPECT_EQ(route.Orig, orig);
      EXPECT_EQ(m.DestNet, dest.Net);
      EXPECT_EQ(m.DestNode, dest.Node);
      EXPECT_EQ(m.OrigNet, orig.Net);
      EXPECT_EQ(m.OrigNode, orig.Node);
    }
    // Nothing the gate passed stays behind unsent: a gated message that is
    // still in the area has been sent.
    std::map<std::string, Bytes> left;
    snapshot(left);
    for (const auto& [subject, m] : left) {
      if (m.find(" Telkaro'S Gate v1.01\r") != std::string::npos) {
        EXPECT_NE(test::WordAt(m, 186) & 0x0008, 0) << subject << " gated but never sent";
      }
    }
  }
  // Nothing already exported goes out again in a later cycle.
  for (const auto& [subject, times] : exported) EXPECT_EQ(times, 1) << subject;
}

TEST(Interop, CrashmailRoundTripWithoutPointsOnTheGate) {
  if (!Have("crashmail") || !Have("crashwrite")) GTEST_SKIP() << "crashmail is not installed";
  using P = std::pair<std::string, std::string>;
  RoundTrip({"99:100/1", "2:5020/1000", "2:5020/1000.7", {"99:100/1", "2:5020/1000.7"},
             "99:100/5 Anna Berg\n99:100/7.1 Carl von Dorn\n",
             {{
                  {"to gate from a node", "Anna Berg", "99:100/5", "John Doe", "99:100/1",
                   P{"2:5020/1000", "2:5020/1000.7"}},
                  {"to gate from a point", "Carl von Dorn", "99:100/7.1", "John Doe", "99:100/1",
                   P{"2:5020/1000", "2:5020/1000.7"}},
                  {"from gate to a node", "John Doe", "2:5020/1000", "Anna Berg", "2:5020/1000.7",
                   P{"99:100/5", "99:100/1"}},
                  {"from gate to a point", "John Doe", "2:5020/1000", "Carl von Dorn",
                   "2:5020/1000.7", P{"99:100/7.1", "99:100/1"}},
                  {"written here to gate", "Anna Berg", "99:100/5", "John Doe", "99:100/1",
                   P{"2:5020/1000", "2:5020/1000.7"}, true},
                  {"unknown sender to the gate", "Eve Smith", "99:100/9.4", "Bob Jones", "99:100/1", {}},
                  {"user from a wrong address", "Anna Berg", "99:100/9", "John Doe", "99:100/1", {}},
                  {"fidonet to no gate user", "John Doe", "2:5020/1000", "Nobody Here",
                   "2:5020/1000.7", {}},
              },
              {
                  {"second cycle to gate", "Anna Berg", "99:100/5", "John Doe", "99:100/1",
                   P{"2:5020/1000", "2:5020/1000.7"}},
                  {"second cycle from gate", "John Doe", "2:5020/1000", "Carl von Dorn",
                   "2:5020/1000.7", P{"99:100/7.1", "99:100/1"}},
                  {"second cycle written here", "Carl von Dorn", "99:100/7.1", "John Doe",
                   "99:100/1", P{"2:5020/1000", "2:5020/1000.7"}, true},
              }}});
}

TEST(Interop, CrashmailRoundTripWithPointsOnEverySide) {
  if (!Have("crashmail") || !Have("crashwrite")) GTEST_SKIP() << "crashmail is not installed";
  using P = std::pair<std::string, std::string>;
  RoundTrip({"99:100/1.3", "2:5020/1000.2", "2:5020/1000.7", {"99:100/1.3", "2:5020/1000.7"},
             "99:100/5 Anna Berg\n99:100/7.1 Carl von Dorn\n",
             {{
                 {"to gate", "Anna Berg", "99:100/5", "John Doe", "99:100/1.3",
                  P{"2:5020/1000.2", "2:5020/1000.7"}},
                 {"from gate", "John Doe", "2:5020/1000.2", "Carl von Dorn", "2:5020/1000.7",
                  P{"99:100/7.1", "99:100/1.3"}},
                 {"written here from a point", "Carl von Dorn", "99:100/7.1", "John Doe",
                  "99:100/1.3", P{"2:5020/1000.2", "2:5020/1000.7"}, true},
             }}});
}

// Netmail inside one zone as the tosser writes it, without an INTL line:
// with NOINTL HEADER it is judged and gated by its header, and the tosser
// sends it to the right address; without the setting it stays as it is.
TEST(Interop, CrashmailRoundTripOfNetmailWithoutIntl) {
  if (!Have("crashmail") || !Have("crashwrite")) GTEST_SKIP() << "crashmail is not installed";
  using P = std::pair<std::string, std::string>;
  const std::vector<Case> cases = {
      {"no intl to gate from a node", "Anna Berg", "99:100/5", "John Doe", "99:100/1",
       P{"2:5020/1000", "2:5020/1000.7"}},
      {"no intl to gate from a point", "Carl von Dorn", "99:100/7.1", "John Doe", "99:100/1",
       P{"2:5020/1000", "2:5020/1000.7"}},
      {"no intl from gate to a node", "John Doe", "2:5020/1000", "Anna Berg", "2:5020/1000.7",
       P{"99:100/5", "99:100/1"}},
      {"no intl from gate to a point", "John Doe", "2:5020/1000", "Carl von Dorn", "2:5020/1000.7",
       P{"99:100/7.1", "99:100/1"}},
      {"no intl from an unknown sender", "Eve Smith", "99:100/9", "Bob Jones", "99:100/1", {}},
  };
  gate::Setup header{"99:100/1", "2:5020/1000", "2:5020/1000.7", {"99:100/1", "2:5020/1000.7"},
               "99:100/5 Anna Berg\n99:100/7.1 Carl von Dorn\n", {cases}, false,
               "NOINTL HEADER\n"};
  RoundTrip(header);
  gate::Setup skip = header;
  skip.more_config = "";
  for (Case& c : skip.cycles[0]) c.gated.reset();
  RoundTrip(skip);
}

}  // namespace
}  // namespace gate
