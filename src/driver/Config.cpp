#include "driver/Config.h"

#include "driver/TextFile.h"
#include "gate/FileNames.h"
#include "message/Text.h"

namespace gate {

namespace {

// The first control byte of `text`, or -1.
int ControlByte(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return c;
  return -1;
}

std::string Hex(int byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(byte >> 4) & 0xF] + kDigits[byte & 0xF];
}

enum class Value { Address, Folder };

// The keys of gate.cfg, with the console line for each one missing.
struct Key {
  const char* Name;
  const char* Missing;
  Value Kind;
};
constexpr Key kKeys[] = {
    {"ADDRESS", "\"Address\" not found!", Value::Address},
    {"FIDOGATE", "\"FidoGate\" not found!", Value::Address},
    {"MYFIDOADDRESS", "\"MyFidoAddress\" not found!", Value::Address},
    {"NETMAIL", "\"NetMail\" not found!", Value::Folder},
};
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);

// The letters of `word`, in capitals: "Fido-Gate" and "FIDOGATE" are alike.
std::string Letters(const std::string& word) {
  std::string out;
  for (char c : UpperCase(word))
    if (c >= 'A' && c <= 'Z') out += c;
  return out;
}

// Whether an unknown key is likely meant as `key`: the same letters, or
// one letter wrong, left out or added.
bool LooksLike(const std::string& unknown, const std::string& key) {
  const std::string a = Letters(unknown), b = key;
  if (a == b) return true;
  if (a.size() + 1 < b.size() || b.size() + 1 < a.size()) return false;
  size_t i = 0, j = 0, edits = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) {
      ++i;
      ++j;
      continue;
    }
    if (++edits > 1) return false;
    if (a.size() > b.size()) {
      ++i;
    } else if (b.size() > a.size()) {
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  return edits + (a.size() - i) + (b.size() - j) <= 1;
}

}  // namespace

std::string InexactAddressText(const std::string& what, const std::string& value, bool utf8) {
  FidoAddress address;
  if (value.empty() || IsExactAddress(value) || !ParseAddress(value, address)) return std::string();
  return what + " \"" + Printable(value, utf8) + "\" reads as " + FullText(address) +
         "; write zone:net/node or zone:net/node.point";
}

bool LoadConfig(GateConfig& config, IoErrorLatch& io, Console& console, FileReport* report) {
  bool found[kKeyCount] = {};
  int line_of[kKeyCount] = {};
  // For each key not found, the first unknown key that looks like it.
  std::string alike[kKeyCount];
  int alike_line[kKeyCount] = {};
  config.NetMailDir.clear();
  const bool utf8 = report != nullptr && report->Utf8;

  const std::string path = config.HomeDir + kConfigName;
  const std::string where = PrintablePath(io.NativePath(path), utf8);
  auto problem = [&](int line, const std::string& what) {
    if (report) report->Say(where + ":" + std::to_string(line) + ": " + what);
  };
  auto hint = [&](int line, const std::string& what) {
    if (report) report->Hinted(where + ":" + std::to_string(line) + ": " + what);
  };
  TextFile text;
  OpenText(io, text, path);
  if (io.Held() != 0 && report) {
    report->Unreadable = true;
    report->Say(where + ": cannot read gate.cfg: " + io.ErrorText(io.Held()) +
                " (the gate reads it beside its program file)");
  }
  int line_number = 0;
  while (!TextAtEnd(io, text)) {
    ++line_number;
    const std::string line = ReadTextLine(io, text);
    // A line's first word, and the rest of the line without the blanks at
    // its end.
    const WordSplit split = SplitWord(TrimView(line));
    if (split.Word.empty() || split.Word[0] == ';') continue;
    const std::string key = UpperCase(split.Word);
    int k = 0;
    while (k < kKeyCount && key != kKeys[k].Name) ++k;
    if (k == kKeyCount) {
      if (line_number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
        problem(line_number, "the file begins with a UTF-8 byte-order mark, which hides the key "
                             "of this line; save it without one");
      }
      hint(line_number, "unknown key \"" + Printable(split.Word, utf8) + "\" is ignored");
      for (int m = 0; m < kKeyCount; ++m) {
        if (alike[m].empty() && LooksLike(std::string(split.Word), kKeys[m].Name)) {
          alike[m] = split.Word;
          alike_line[m] = line_number;
        }
      }
      continue;
    }
    if (found[k]) {
      hint(line_number, std::string(kKeys[k].Name) + " is on line " + std::to_string(line_of[k]) +
                            " already; this line wins");
    }
    const WordSplit rest = SplitWord(split.Rest);
    const std::string value(rest.Word);
    const std::string after = TrimBlanks(rest.Rest);
    const std::string shown = Printable(value, utf8);
    if (kKeys[k].Kind == Value::Address) {
      FidoAddress* const targets[3] = {&config.OwnAddress, &config.FidoGateAddress,
                                       &config.MyFidoAddress};
      if (ParseAddress(value, *targets[k])) {
        found[k] = true;
        line_of[k] = line_number;
        if (value.empty()) {
          problem(line_number, std::string(kKeys[k].Name) + " has no value; it reads as 0:0/0");
        } else if (const std::string inexact =
                       InexactAddressText(std::string(kKeys[k].Name) + " value", value, utf8);
                   !inexact.empty()) {
          problem(line_number, inexact);
        }
      } else {
        problem(line_number, std::string(kKeys[k].Name) + " value \"" + shown +
                                 "\" is not an address: write zone:net/node or zone:net/node.point");
      }
      if (k == 0) config.OwnAddressText = value;
      if (k == 1) config.FidoGateAddressText = value;
      if (k == 2) config.MyFidoAddressText = value;
      continue;
    }
    config.NetMailDir = (value.empty() || value.back() != '\\') ? value + "\\" : value;
    config.NetMailText = value;
    found[k] = true;
    line_of[k] = line_number;
    if (const int c = ControlByte(value); c == '\r') {
      problem(line_number, "the NETMAIL value ends in a CR: the file has CR LF line ends and no "
                           "final newline; end its last line");
    } else if (c >= 0) {
      problem(line_number, "the NETMAIL value holds the control byte " + Hex(c));
    } else if (value.empty()) {
      problem(line_number, "NETMAIL has no value");
    } else if (value.front() == '"' || value.back() == '"') {
      problem(line_number, "the NETMAIL value \"" + shown +
                               "\" is in double quotes, which are taken as part of the path: "
                               "remove the quotes");
    }
    if (!after.empty() && after[0] != ';') {
      problem(line_number, "NETMAIL takes one word; \"" + Printable(after, utf8) +
                               "\" after it is ignored (a path cannot hold blanks)");
    }
  }
  CloseText(io, text);

  bool complete = true;
  for (int k = 0; k < kKeyCount; ++k) {
    if (found[k]) continue;
    console.WriteLine(kKeys[k].Missing);
    complete = false;
    // Stdout is often dropped: the stop is said on stderr too.
    if (report && !report->Unreadable) {
      std::string line = where + ": " + kKeys[k].Name + " is missing, so the gate stops (exit 5)";
      if (!alike[k].empty())
        line += "; line " + std::to_string(alike_line[k]) + " has the unknown key \"" +
                Printable(alike[k], utf8) + "\": write " + kKeys[k].Name;
      report->Say(line);
    }
  }
  if (!complete) console.WriteLine("Error in gate.cfg");
  return complete;
}

}  // namespace gate
