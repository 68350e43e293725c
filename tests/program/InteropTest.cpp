// A round trip through a real FidoNet tosser: crashwrite makes packets,
// crashmail tosses them into a *.msg netmail area, the gate runs there, and
// crashmail scans the area and packs what it exports. The packets it writes
// are read back here and must carry each message addressed exactly as the
// gate decided, or exactly as it was tossed when the gate left it alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
  ParseAddress(intl.substr(0, blank) + (topt.empty() ? "" : "." + topt), r.Dest);
  ParseAddress(intl.substr(blank + 1) + (fmpt.empty() ? "" : "." + fmpt), r.Orig);
  return r;
}

struct Case {
  std::string subject;  // identifies the message
  std::string from, from_addr, to, to_addr;
  std::optional<std::pair<std::string, std::string>> gated;  // new dest, orig
};

struct Setup {
  std::string address, fidogate, myfido;
  std::vector<std::string> akas;
  std::string users;
  std::vector<Case> cases;
};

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
                      "FORCEINTL\nIMPORTEMPTYNETMAIL\nMSG_HIGHWATER\n";
  for (const std::string& aka : setup.akas) prefs += "AKA " + aka + "\n";
  prefs += "ROUTE \"2:*/*.*\" \"*:*/*.0\" " + setup.akas[1] + "\n";
  prefs += "ROUTE \"99:*/*.*\" \"*:*/*.0\" " + setup.akas[0] + "\n";
  prefs += "NETMAIL \"NETMAIL\" " + setup.akas[0] + " MSG \"" + r + "/nm\"\n";
  prefs += "AREA \"BAD\" " + setup.akas[0] + " MSG \"" + r + "/bad\"\n";
  // Tossing imports every netmail, as an editor would have written it here.
  test::WriteFile(root / "toss.prefs", "NOROUTE\n" + prefs);
  test::WriteFile(root / "scan.prefs", prefs);

  const Bytes text = "First line of the text.\rSecond line, with some words.\r";
  test::WriteFile(root / "text.txt", "First line of the text.\nSecond line, with some words.\n");
  for (const Case& c : setup.cases) {
    std::string cmd = "crashwrite DIR " + Quote(r + "/w") + " FROMNAME " + Quote(c.from) +
                      " FROMADDR " + c.from_addr + " TONAME " + Quote(c.to) + " TOADDR " +
                      c.to_addr + " SUBJECT " + Quote(c.subject) + " TEXT " +
                      Quote(r + "/text.txt") + " >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }
  ASSERT_EQ(system(("crashmail SETTINGS " + Quote(r + "/toss.prefs") + " TOSSDIR " +
                    Quote(r + "/w") + " NOSECURITY >/dev/null").c_str()),
            0);

  // The tossed messages, by subject; Local set and Sent cleared, as for
  // messages written here, so that the scan exports them.
  std::map<std::string, Bytes> tossed;
  for (const std::string& name : test::ListDir(root / "nm")) {
    if (name == "1.msg") continue;
    Bytes m = test::ReadFile(root / ("nm/" + name));
    ASSERT_GT(m.size(), 190u) << name;
    const uint16_t attr = (test::WordAt(m, 186) | 0x0100) & ~0x0008;
    m[186] = static_cast<char>(attr & 0xFF);
    m[187] = static_cast<char>(attr >> 8);
    test::WriteFile(root / ("nm/" + name), m);
    const std::string subject = m.substr(72, m.find('\0', 72) - 72);
    const Bytes body = m.substr(190);
    EXPECT_EQ(body[0], '\x01') << subject << ": no control lines at the top";
    EXPECT_NE(body.find("\x01INTL "), std::string::npos) << subject;
    tossed[subject] = m;
  }
  ASSERT_EQ(tossed.size(), setup.cases.size());

  test::WriteFile(root / "home/gate", test::ReadFile(GATE_PROGRAM));
  chmod((root / "home/gate").c_str(), 0755);
  test::WriteFile(root / "home/gate.cfg", "ADDRESS " + setup.address + "\nFIDOGATE " +
                                              setup.fidogate + "\nMYFIDOADDRESS " +
                                              setup.myfido + "\nNETMAIL " + r + "/nm\n");
  test::WriteFile(root / "home/gate.usr", setup.users);
  ASSERT_EQ(system((Quote(r + "/home/gate") + " >/dev/null").c_str()), 0);
  std::map<std::string, Bytes> after;
  for (const auto& [subject, m] : tossed) {
    for (const std::string& name : test::ListDir(root / "nm")) {
      Bytes now = test::ReadFile(root / ("nm/" + name));
      if (now.size() > 190 && now.substr(72, subject.size() + 1) == subject + '\0') after[subject] = now;
    }
  }

  ASSERT_EQ(system(("crashmail SETTINGS " + Quote(r + "/scan.prefs") + " SCAN >/dev/null").c_str()), 0);
  std::map<std::string, PackedMessage> packed;
  std::string found;
  for (const std::string& dir : test::ListDir(r)) {
    if (dir != "pk" && dir.rfind("out", 0) != 0) continue;
    for (const std::string& name : test::ListDir(root / dir)) {
      if (name.size() < 4 || (name.substr(name.size() - 4) != ".out" && name.substr(name.size() - 4) != ".pkt"))
        continue;
      for (const PackedMessage& m : ReadPacket(test::ReadFile(root / (dir + "/" + name))))
        packed[m.Subject] = m;
    }
  }

  for (const Case& c : setup.cases) {
    SCOPED_TRACE(c.subject);
    ASSERT_EQ(packed.count(c.subject), 1u) << "not exported";
    const PackedMessage& m = packed[c.subject];
    const Bytes& ours = after[c.subject];
    // What the tosser sends is the body as it stands in the area, with its
    // own Via line added after it.
    const Bytes body = ours.substr(190, ours.size() - 191);
    EXPECT_EQ(m.Text.substr(0, body.size()), body);
    EXPECT_NE(m.Text.find(text), std::string::npos) << "body text damaged";
    EXPECT_EQ(m.From, c.from);
    EXPECT_EQ(m.To, c.to);
    const Route route = RouteOf(m.Text);
    FidoAddress dest, orig;
    if (c.gated) {
      ParseAddress(c.gated->first, dest);
      ParseAddress(c.gated->second, orig);
      EXPECT_NE(m.Text.find("\x01Via "), std::string::npos);
      EXPECT_NE(m.Text.find(" Telkaro'S Gate v1.01\r"), std::string::npos) << "no Via line of ours";
    } else {
      ParseAddress(c.to_addr, dest);
      ParseAddress(c.from_addr, orig);
      EXPECT_EQ(ours, tossed[c.subject]) << "changed although left alone";
      EXPECT_EQ(m.Text.find("Telkaro'S Gate"), std::string::npos);
    }
    EXPECT_EQ(route.Dest, dest);
    EXPECT_EQ(route.Orig, orig);
    EXPECT_EQ(m.DestNet, dest.Net);
    EXPECT_EQ(m.DestNode, dest.Node);
    EXPECT_EQ(m.OrigNet, orig.Net);
    EXPECT_EQ(m.OrigNode, orig.Node);
  }
}

TEST(Interop, CrashmailRoundTripWithoutPointsOnTheGate) {
  if (!Have("crashmail") || !Have("crashwrite")) GTEST_SKIP() << "crashmail is not installed";
  using P = std::pair<std::string, std::string>;
  RoundTrip({"99:100/1", "2:5020/1000", "2:5020/1000.7", {"99:100/1", "2:5020/1000.7"},
             "99:100/5 Anna Berg\n99:100/7.1 Carl von Dorn\n",
             {
                 {"to gate from a node", "Anna Berg", "99:100/5", "John Doe", "99:100/1",
                  P{"2:5020/1000", "2:5020/1000.7"}},
                 {"to gate from a point", "Carl von Dorn", "99:100/7.1", "John Doe", "99:100/1",
                  P{"2:5020/1000", "2:5020/1000.7"}},
                 {"from gate to a node", "John Doe", "2:5020/1000", "Anna Berg", "2:5020/1000.7",
                  P{"99:100/5", "99:100/1"}},
                 {"from gate to a point", "John Doe", "2:5020/1000", "Carl von Dorn",
                  "2:5020/1000.7", P{"99:100/7.1", "99:100/1"}},
                 {"unknown sender", "Eve Smith", "99:100/9.4", "Bob Jones", "2:5020/1000", {}},
                 {"user writing past the gate", "Anna Berg", "99:100/5", "John Doe", "2:5020/999",
                  {}},
             }});
}

TEST(Interop, CrashmailRoundTripWithPointsOnEverySide) {
  if (!Have("crashmail") || !Have("crashwrite")) GTEST_SKIP() << "crashmail is not installed";
  using P = std::pair<std::string, std::string>;
  RoundTrip({"99:100/1.3", "2:5020/1000.2", "2:5020/1000.7", {"99:100/1.3", "2:5020/1000.7"},
             "99:100/5 Anna Berg\n99:100/7.1 Carl von Dorn\n",
             {
                 {"to gate", "Anna Berg", "99:100/5", "John Doe", "99:100/1.3",
                  P{"2:5020/1000.2", "2:5020/1000.7"}},
                 {"from gate", "John Doe", "2:5020/1000.2", "Carl von Dorn", "2:5020/1000.7",
                  P{"99:100/7.1", "99:100/1.3"}},
                 {"to the boss node of the gate", "Anna Berg", "99:100/5", "John Doe", "99:100/1", {}},
             }});
}

}  // namespace
}  // namespace gate
