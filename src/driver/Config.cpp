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

enum class Value { Address, Folder, NoIntl };

// The keys of gate.cfg. A required key has the console line for it missing.
struct Key {
  const char* Name;
  const char* Missing;  // nullptr: the key may be left out
  Value Kind;
};
constexpr Key kKeys[] = {
    {"ADDRESS", "\"Address\" not found!", Value::Address},
    {"FIDOGATE", "\"FidoGate\" not found!", Value::Address},
    {"MYFIDOADDRESS", "\"MyFidoAddress\" not found!", Value::Address},
    {"NETMAIL", "\"NetMail\" not found!", Value::Folder},
    {"NOINTL", nullptr, Value::NoIntl},
};
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);

// The key a word names, or kKeyCount.
int KeyOf(std::string_view word) {
  const std::string key = UpperCase(word);
  int k = 0;
  while (k < kKeyCount && key != kKeys[k].Name) ++k;
  return k;
}

constexpr const char* kBom = "\xEF\xBB\xBF";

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

std::string InexactAddressText(const std::string& what, const std::string& value,
                               const std::string& consequence, bool utf8) {
  FidoAddress address;
  if (value.empty() || IsExactAddress(value) || !ParseAddress(value, address)) return std::string();
  return what + " \"" + Printable(value, utf8) + "\" reads as " + FullText(address) +
         ", not as written; " + consequence +
         ": write zone:net/node or zone:net/node.point";
}

namespace {

// One reading of gate.cfg: each line's key and value, the problems told as
// they are found, then the keys that were missing.
class ConfigReader {
 public:
  ConfigReader(GateConfig& config, IoErrorLatch& io, FileReport* report)
      : config_(config), io_(io), report_(report), utf8_(report != nullptr && report->Utf8),
        where_(PrintablePath(io.NativePath(config.HomeDir + kConfigName), utf8_)) {}

  void ReadLines();
  // Writes the console lines for the keys not found; true when none is.
  bool ReportMissing(Console& console);

 private:
  void Problem(int line, const std::string& what) {
    if (report_) report_->Say(where_ + ":" + std::to_string(line) + ": " + what);
  }
  void Hint(int line, const std::string& what) {
    if (report_) report_->Hinted(where_ + ":" + std::to_string(line) + ": " + what);
  }
  void Line(int line_number, const std::string& line);
  void UnknownKey(int line_number, const std::string& line, std::string_view word);
  void AddressValue(int k, int line_number, const std::string& value);
  void FolderValue(int line_number, const std::string& value, const std::string& after);
  void NoIntlValue(int line_number, const std::string& value);
  void Found(int k, int line_number) {
    found_[k] = true;
    line_of_[k] = line_number;
  }

  GateConfig& config_;
  IoErrorLatch& io_;
  FileReport* report_;
  const bool utf8_;
  const std::string where_;
  bool found_[kKeyCount] = {};
  int line_of_[kKeyCount] = {};
  // For each key not found, the first unknown key that looks like it.
  std::string alike_[kKeyCount];
  int alike_line_[kKeyCount] = {};
};

void ConfigReader::ReadLines() {
  TextFile text;
  OpenText(io_, text, config_.HomeDir + kConfigName);
  if (io_.Held() != 0 && report_) {
    report_->Unreadable = true;
    report_->Say(where_ + ": cannot read gate.cfg: " + io_.ErrorText(io_.Held()) +
                 " (the gate reads it beside its program file)");
  }
  int line_number = 0;
  while (!TextAtEnd(io_, text)) {
    ++line_number;
    Line(line_number, ReadTextLine(io_, text));
  }
  // A read that fails part-way is no missing key of its own: said as what
  // it is, while the keys not read yet still count as missing.
  if (io_.Held() != 0 && report_ && !report_->Unreadable) {
    report_->ReadFailed = true;
    report_->Say(where_ + ": reading gate.cfg failed: " + io_.ErrorText(io_.Held()) +
                 (line_number > 0 ? "; what follows line " + std::to_string(line_number) + " was not read"
                                  : std::string()));
  }
  CloseText(io_, text);
}

void ConfigReader::Line(int line_number, const std::string& line) {
  // A line's first word, and the rest of the line without the blanks at
  // its end.
  const WordSplit split = SplitWord(TrimView(line));
  if (split.Word.empty() || split.Word[0] == ';') return;
  const int k = KeyOf(split.Word);
  if (k == kKeyCount) {
    UnknownKey(line_number, line, split.Word);
    return;
  }
  if (found_[k]) {
    Hint(line_number, std::string(kKeys[k].Name) + " is on line " + std::to_string(line_of_[k]) +
                          " already; this line wins");
  }
  const WordSplit rest = SplitWord(split.Rest);
  const std::string value(rest.Word);
  switch (kKeys[k].Kind) {
    case Value::Address: AddressValue(k, line_number, value); break;
    case Value::Folder: FolderValue(line_number, value, TrimBlanks(rest.Rest)); break;
    case Value::NoIntl: NoIntlValue(line_number, value); break;
  }
}

void ConfigReader::UnknownKey(int line_number, const std::string& line, std::string_view word) {
  // The mark is worth a word only where it hides a key: a comment behind
  // it is still a comment to a person.
  if (line_number == 1 && line.rfind(kBom, 0) == 0 && word.size() > 3 &&
      KeyOf(word.substr(3)) != kKeyCount) {
    Problem(line_number, "the file begins with a UTF-8 byte-order mark, which hides the key "
                         "of this line; save it without one");
  }
  Hint(line_number, "unknown key \"" + Printable(word, utf8_) + "\" is ignored");
  for (int m = 0; m < kKeyCount; ++m) {
    if (alike_[m].empty() && LooksLike(std::string(word), kKeys[m].Name)) {
      alike_[m] = word;
      alike_line_[m] = line_number;
    }
  }
}

void ConfigReader::AddressValue(int k, int line_number, const std::string& value) {
  FidoAddress* const targets[3] = {&config_.OwnAddress, &config_.FidoGateAddress,
                                   &config_.MyFidoAddress};
  std::string* const texts[3] = {&config_.OwnAddressText, &config_.FidoGateAddressText,
                                 &config_.MyFidoAddressText};
  // The text is the Via line's whether or not the value is taken.
  *texts[k] = value;
  // Only a value that reads as written is taken: one that loses its zone
  // or wraps a number would send mail to an address nobody has.
  const std::string name = kKeys[k].Name;
  FidoAddress parsed;
  if (value.empty()) {
    Problem(line_number, name + " has no value; not taken");
  } else if (!ParseAddress(value, parsed)) {
    Problem(line_number, name + " value \"" + Printable(value, utf8_) +
                             "\" is not an address; not taken: write zone:net/node or "
                             "zone:net/node.point");
  } else if (const std::string inexact =
                 InexactAddressText(name + " value", value, "not taken", utf8_);
             !inexact.empty()) {
    Problem(line_number, inexact);
  } else {
    *targets[k] = parsed;
    Found(k, line_number);
  }
}

void ConfigReader::FolderValue(int line_number, const std::string& value,
                               const std::string& after) {
  config_.NetMailDir = (value.empty() || value.back() != '\\') ? value + "\\" : value;
  config_.NetMailText = value;
  Found(KeyOf("NETMAIL"), line_number);
  if (const int c = ControlByte(value); c == '\r') {
    Problem(line_number, "the NETMAIL value ends in a CR: the file has CR LF line ends and no "
                         "final newline; end its last line");
  } else if (c >= 0) {
    Problem(line_number, "the NETMAIL value holds the control byte " + Hex(c));
  } else if (value.empty()) {
    Problem(line_number, "NETMAIL has no value");
  } else if (value.front() == '"' || value.back() == '"') {
    Problem(line_number, "the NETMAIL value \"" + Printable(value, utf8_) +
                             "\" is in double quotes, which are taken as part of the path: "
                             "remove the quotes");
  }
  if (!after.empty() && after[0] != ';') {
    Problem(line_number, "NETMAIL takes one word; \"" + Printable(after, utf8_) +
                             "\" after it is ignored (a path cannot hold blanks)");
  }
}

void ConfigReader::NoIntlValue(int line_number, const std::string& value) {
  const std::string choice = UpperCase(value);
  Found(KeyOf("NOINTL"), line_number);
  if (choice == "HEADER") {
    config_.NoIntl = NoIntlRule::Header;
    return;
  }
  config_.NoIntl = NoIntlRule::Skip;
  if (choice != "SKIP") {
    Problem(line_number, "NOINTL value \"" + Printable(value, utf8_) +
                             "\" is neither HEADER nor SKIP; SKIP is taken");
  }
}

bool ConfigReader::ReportMissing(Console& console) {
  bool complete = true;
  for (int k = 0; k < kKeyCount; ++k) {
    if (found_[k] || kKeys[k].Missing == nullptr) continue;
    console.WriteLine(kKeys[k].Missing);
    complete = false;
    // Stdout is often dropped: the stop is said on stderr too.
    if (report_ && !report_->Unreadable && !report_->ReadFailed) {
      std::string line = where_ + ": " + kKeys[k].Name + " is missing, so the gate stops (exit 5)";
      if (!alike_[k].empty())
        line += "; line " + std::to_string(alike_line_[k]) + " has the unknown key \"" +
                Printable(alike_[k], utf8_) + "\": write " + kKeys[k].Name;
      report_->Say(line);
    }
  }
  if (!complete) console.WriteLine("Error in gate.cfg");
  return complete;
}

}  // namespace

bool LoadConfig(GateConfig& config, IoErrorLatch& io, Console& console, FileReport* report) {
  config.NetMailDir.clear();
  config.NoIntl = NoIntlRule::Skip;
  ConfigReader reader(config, io, report);
  reader.ReadLines();
  return reader.ReportMissing(console);
}

}  // namespace gate
