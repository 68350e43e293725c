// The header's own addresses: its zone and point words kept true by the
// rewrite, and netmail inside one zone, which carries no INTL line, judged
// by its header when gate.cfg says NOINTL HEADER.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "message/MessageHeader.h"
#include "support/TestSupport.h"

namespace gate {
namespace {

using test::Bytes;

// `message` with the header words at the given offsets set.
Bytes WithWords(Bytes message, std::initializer_list<std::pair<size_t, uint16_t>> words) {
  // Each offset counts bytes from the start of the message and covers two of them, so offset + 1
  // must still lie inside it: operator[] does not grow the string. The pairs are applied in order,
  // so a later pair for the same offset wins.
  for (const auto& [offset, value] : words) {
    // The low byte goes first whatever the host's byte order: 5020, which is 0x139C, is stored as
    // 9C 13, and 99 as 63 00.
    message[offset] = static_cast<char>(value & 0xFF);
    message[offset + 1] = static_cast<char>(value >> 8);
  }
  return message;
}

// The cases fill this by position, destination before origin and zones before points: {2, 2, 0, 7}
// is zone 2 on both sides, no destination point and origin point 7.
struct Words {
  uint16_t DestZone, OrigZone, DestPoint, OrigPoint;
  friend bool operator==(const Words&, const Words&) = default;
};
Words WordsOf(const Bytes& message) {
  return {test::WordAt(message, header::destZone), test::WordAt(message, header::origZone),
          test::WordAt(message, header::destPoint), test::WordAt(message, header::origPoint)};
}
// Lets a failed EXPECT_EQ print the words readably, {2, 2, 0, 7} as "2/2 .0/.7". It has to stay in
// the namespace of Words, where GoogleTest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Words& w) {
  return out << w.DestZone << "/" << w.OrigZone << " ." << w.DestPoint << "/." << w.OrigPoint;
}

// One user without a point and one with point 1, so a message for Carl Dorn ends with destination
// point 1 and one for Anna Berg with 0.
const char* const kUsers = "99:100/5 Anna Berg\n99:100/7.1 Carl Dorn\n";

// Runs the gate once over `message` as 1.MSG; the message afterwards.
Bytes Gate(const Bytes& message, bool header_rule, int* entries = nullptr) {
  // A fresh home for each call, so the journal read below holds only what this run wrote.
  test::GateHome home;
  home.WriteConfig();
  // Appends to the configuration just written, so WriteConfig has to come first.
  if (header_rule)
    test::WriteFile(home.Home("gate.cfg"), test::ReadFile(home.Home("gate.cfg")) + "NOINTL HEADER\n");
  home.WriteUsers(kUsers);
  home.WriteMessage("1.MSG", message);
  // A message left alone must also end in code 0 and a silent console. EXPECT rather than ASSERT,
  // since ASSERT returns without a value and this function returns Bytes.
  EXPECT_EQ(home.Run(), 0);
  EXPECT_EQ(home.Console.Err, "");
  const Bytes log = home.Log();
  // A journal entry takes three lines, so three line ends make one entry and an empty journal
  // gives 0.
  if (entries) *entries = static_cast<int>(std::count(log.begin(), log.end(), '\n')) / 3;
  return home.Message("1.MSG");
}

TEST(HeaderAddressing, ZoneAndPointWordsFollowTheNewAddresses) {
  // INTL names the destination first: to 99:100/1, from Anna Berg's 99:100/5.
  const Bytes to_gate = test::BuildMessage(
      {"Anna Berg", "John Doe", "s", 0, "\x01INTL 99:100/1 99:100/5\rHi\r"});
  // INTL carries no points, so TOPT 7 completes the destination to 2:5020/1000.7.
  const Bytes from_gate = test::BuildMessage(
      {"John Doe", "Carl Dorn", "s", 0, "\x01INTL 2:5020/1000 2:5020/1000\r\x01TOPT 7\rHi\r"});
  struct Case {
    const char* what;
    Bytes message;
    Words want;
  } cases[] = {
      // Out: to 2:5020/1000, from 2:5020/1000.7.
      {"To Gate, words in use", WithWords(to_gate, {{header::destZone, 99}, {header::origZone, 99}}),
       {2, 2, 0, 7}},
      {"To Gate, only the origin's zone word", WithWords(to_gate, {{header::origZone, 99}}),
       {2, 2, 0, 7}},
      // In: to the user at 99:100/7.1, from the gate's 99:100/1.
      {"From Gate, words in use",
       WithWords(from_gate, {{header::destZone, 2}, {header::origZone, 2}, {header::destPoint, 7}}),
       {99, 99, 1, 0}},
      // No zone word: all eight bytes are carried over as they stand.
      {"To Gate, no words", to_gate, {0, 0, 0, 0}},
      {"From Gate, point words alone are carried",
       WithWords(from_gate, {{header::destPoint, 7}, {header::origPoint, 3}}), {0, 0, 7, 3}},
  };
  for (const Case& c : cases) {
    const Bytes gated = Gate(c.message, false);
    // Without this check the case that expects four zeros could pass on a message that was never
    // gated.
    ASSERT_NE(gated, c.message) << c.what;
    EXPECT_EQ(WordsOf(gated), c.want) << c.what;
  }
}

TEST(HeaderAddressing, NetmailWithoutIntlIsJudgedByItsHeaderWhenAsked) {
  auto message = [](const char* from, const char* to, uint16_t dest_net, uint16_t dest_node,
                    uint16_t orig_net, uint16_t orig_node, const Bytes& body,
                    std::initializer_list<std::pair<size_t, uint16_t>> words = {}) {
    Bytes m = test::BuildMessage({from, to, "s", 0, body});
    m = WithWords(m, {{header::destNet, dest_net}, {header::destNode, dest_node},
                      {header::origNet, orig_net}, {header::origNode, orig_node}});
    return WithWords(m, words);
  };
  struct Case {
    const char* what;
    Bytes message;
    bool passes;
    Words want;  // the header words after, where it passes
  } cases[] = {
      {"To Gate, the zone implied by ADDRESS", message("Anna Berg", "John", 100, 1, 100, 5, "Hi\r"),
       true, {0, 0, 0, 0}},
      {"To Gate, zone words of the tosser",
       message("Anna Berg", "John", 100, 1, 100, 5, "Hi\r",
               {{header::destZone, 99}, {header::origZone, 99}}),
       true, {2, 2, 0, 7}},
      {"To Gate, a zone word of another zone",
       message("Anna Berg", "John", 100, 1, 100, 5, "Hi\r", {{header::destZone, 98}}), false, {}},
      {"To Gate from a point, by FMPT", message("Carl Dorn", "John", 100, 1, 100, 7, "\x01" "FMPT 1\rHi\r"),
       true, {0, 0, 0, 0}},
      {"To Gate from a point, by the point word",
       message("Carl Dorn", "John", 100, 1, 100, 7, "Hi\r",
               {{header::destZone, 99}, {header::origZone, 99}, {header::origPoint, 1}}),
       true, {2, 2, 0, 7}},
      {"To Gate from a point without its point", message("Carl Dorn", "John", 100, 1, 100, 7, "Hi\r"),
       false, {}},
      {"From Gate, to the gate's point by TOPT, the zone implied by MYFIDOADDRESS",
       message("John", "Anna Berg", 5020, 1000, 5020, 1000, "\x01TOPT 7\rHi\r"), true, {0, 0, 0, 0}},
      {"From Gate, by the point word",
       message("John", "Anna Berg", 5020, 1000, 5020, 1000, "Hi\r",
               {{header::destZone, 2}, {header::origZone, 2}, {header::destPoint, 7}}),
       true, {99, 99, 0, 0}},
      {"From Gate, not to the gate's point", message("John", "Anna Berg", 5020, 1000, 5020, 1000, "Hi\r"),
       false, {}},
      // An INTL line that is there speaks for the message, even unread.
      {"To Gate, an INTL line that does not read",
       message("Anna Berg", "John", 100, 1, 100, 5, "\x01INTL 99:100/1@fidonet 99:100/5\rHi\r"), false, {}},
      {"To Gate, an INTL address that does not read",
       message("Anna Berg", "John", 100, 1, 100, 5, "\x01INTL 99:100/1x 99:100/5\rHi\r"), false, {}},
      {"To Gate, an INTL line without its rest is none",
       message("Anna Berg", "John", 100, 1, 100, 5, "\x01INTL\rHi\r"), true, {0, 0, 0, 0}},
      // A point line that is there decides, even where it does not read.
      {"From Gate, a TOPT line that does not read, the point word right",
       message("John", "Anna Berg", 5020, 1000, 5020, 1000, "\x01TOPT 7 x\rHi\r",
               {{header::destZone, 2}, {header::origZone, 2}, {header::destPoint, 7}}),
       false, {}},
      {"To Gate, an FMPT line that does not read, the point word right",
       message("Carl Dorn", "John", 100, 1, 100, 7, "\x01" "FMPT one\rHi\r",
               {{header::destZone, 99}, {header::origZone, 99}, {header::origPoint, 1}}),
       false, {}},
      // The point joined to the header's own address, the whole cut at a
      // line's 255 (its last byte only ends the point): "2:5020/1000."
      // leaves 242 digits for it.
      {"From Gate, a long TOPT point within the line",
       message("John", "Anna Berg", 5020, 1000, 5020, 1000, "\x01TOPT " + Bytes(241, '0') + "7\rHi\r"),
       true, {0, 0, 0, 0}},
      {"From Gate, a long TOPT point cut by the line's end",
       message("John", "Anna Berg", 5020, 1000, 5020, 1000, "\x01TOPT " + Bytes(245, '0') + "7\rHi\r"),
       false, {}},
  };
  for (const Case& c : cases) {
    int entries = 0;
    const Bytes gated = Gate(c.message, true, &entries);
    EXPECT_EQ(gated != c.message, c.passes) << c.what;
    EXPECT_EQ(entries, c.passes ? 1 : 0) << c.what;
    if (c.passes) {
      EXPECT_EQ(WordsOf(gated), c.want) << c.what;
      // Rebuilt as any message: a new INTL line opens the body.
      EXPECT_EQ(gated.substr(190, 6), "\x01INTL ") << c.what;
    }
    // Without the setting, the same message is left alone.
    EXPECT_EQ(Gate(c.message, false), c.message) << c.what;
  }
}

// A message that ends inside its 190-byte header is never rebuilt: the
// bytes it lacks would be made up.
TEST(HeaderAddressing, AMessageCutInsideItsHeaderIsNeverRebuilt) {
  Bytes whole = test::BuildMessage({"Anna Berg", "John", "s", 0, ""});
  whole = WithWords(whole, {{header::destNet, 100}, {header::destNode, 1}, {header::origNet, 100},
                            {header::origNode, 5}});
  for (size_t size : {188, 189}) {
    test::GateHome home;
    home.WriteConfig();
    test::WriteFile(home.Home("gate.cfg"), test::ReadFile(home.Home("gate.cfg")) + "NOINTL HEADER\n");
    home.WriteUsers(kUsers);
    const Bytes cut = whole.substr(0, size);
    home.WriteMessage("1.MSG", cut);
    EXPECT_EQ(home.Run(), 1) << size;
    EXPECT_NE(home.Console.Err.find("1.MSG: cannot be read: short read; left alone"), std::string::npos)
        << size << ": " << home.Console.Err;
    EXPECT_EQ(home.Message("1.MSG"), cut) << size;
    EXPECT_EQ(home.Log(), "") << size;
  }
  // The whole header with no body at all is a message like any other.
  int entries = 0;
  EXPECT_NE(Gate(whole.substr(0, 190), true, &entries), whole.substr(0, 190));
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace gate
