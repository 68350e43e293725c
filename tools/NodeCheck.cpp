#include "NodeCheck.h"

#include <algorithm>
#include <vector>

#include "driver/TextFile.h"
#include "message/Address.h"
#include "message/Text.h"
#include "platform/Native.h"

namespace gate {
namespace {

// A line's words; a word in double quotes may hold blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) break;
    std::string word;
    if (line[at] == '"') {
      const size_t end = line.find('"', at + 1);
      word = line.substr(at + 1, (end == std::string::npos ? line.size() : end) - at - 1);
      at = end == std::string::npos ? line.size() : end + 1;
    } else {
      while (at < line.size() && !IsBlank(line[at])) word += line[at++];
    }
    words.push_back(word);
  }
  return words;
}

// A folder as written, without the separators at its end.
std::string Folder(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// One setting found in a file, with its line.
struct Setting {
  std::vector<std::string> Words;
  int Line = 0;
};

// The settings of a file, a line's words each, the first in capitals;
// `comment` starts a comment line.
std::vector<Setting> Read(IoErrorLatch& io, const std::string& native, char comment,
                          bool* readable) {
  std::vector<Setting> settings;
  TextFile text;
  OpenText(io, text, NativeGatePath(native));
  *readable = io.Held() == 0;
  int number = 0;
  while (!TextAtEnd(io, text)) {
    const std::string line = ReadTextLine(io, text);
    ++number;
    const std::string trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed[0] == comment) continue;
    Setting s{Words(trimmed), number};
    s.Words[0] = UpperCase(s.Words[0]);
    settings.push_back(s);
  }
  CloseText(io, text);
  static_cast<void>(io.TakeIoError());
  return settings;
}

const Setting* First(const std::vector<Setting>& settings, const char* key) {
  for (const Setting& s : settings)
    if (s.Words[0] == key) return &s;
  return nullptr;
}

// An address as a sysop writes it in a settings file.
std::string Written(const FidoAddress& a) { return a.Point == 0 ? ShortText(a) : FullText(a); }

// The node's files, read, and the checks of each against gate.cfg and the
// others.
struct Node {
  const GateConfig& Config;
  bool Utf8;
  const std::function<void(const std::string&)>& Problem;
  std::string PrefsName;
  std::vector<Setting> Prefs;
  std::vector<FidoAddress> Akas;  // crashmail's own addresses, in order

  std::string PrefsAt(const Setting* s) const {
    return PrefsName + (s ? ":" + std::to_string(s->Line) : std::string()) + ": ";
  }
  std::string FirstAka() const { return Akas.empty() ? std::string("<aka>") : Written(Akas[0]); }
  void OwnAddresses();
  void NetmailArea(IoErrorLatch& io);
  void BadArea();
  void Binkd(const std::string& binkd_name, const std::vector<Setting>& binkd);
  void FidoGateIsANode(const std::string& binkd_name, const std::vector<Setting>& binkd);
  void FidoGateIsALink(IoErrorLatch& io, const std::string& settings);
};

// An address of a settings file, with or without its @domain.
bool SameAddress(const std::string& word, const FidoAddress& address) {
  FidoAddress read;
  const std::string bare = word.substr(0, word.find('@'));
  return ParseAddress(bare, read) && read == address;
}

// The gated mail goes to FIDOGATE: binkd must know it, or the mail waits
// in the outbound for ever.
void Node::FidoGateIsANode(const std::string& binkd_name, const std::vector<Setting>& binkd) {
  for (const Setting& s : binkd)
    if (s.Words[0] == "NODE" && s.Words.size() > 1 && SameAddress(s.Words[1], Config.FidoGateAddress)) return;
  Problem(binkd_name + ": no node line for gate.cfg's FIDOGATE " + Written(Config.FidoGateAddress) +
          ", so the gated mail waits in the outbound for ever: add \"node " + Written(Config.FidoGateAddress) +
          "@fidonet HOST PASSWORD\", or correct FIDOGATE");
}

// And the cycle must poll it, or what waits there for the gate's point
// address is never fetched.
void Node::FidoGateIsALink(IoErrorLatch& io, const std::string& settings) {
  for (const std::string& link : CycleLinks(io, settings))
    if (SameAddress(link, Config.FidoGateAddress)) return;
  const std::string where = settings.empty() ? std::string("the cycle's default") : PrintablePath(settings, Utf8);
  Problem(where + ": NETMAIL_LINKS does not name gate.cfg's FIDOGATE " + Written(Config.FidoGateAddress) +
          ", so the cycle never polls it: add it to NETMAIL_LINKS in /etc/default/netmail-gate");
}

// Both of the gate's addresses must be the tosser's own, or mail to them is
// routed on instead of being put in the netmail area.
void Node::OwnAddresses() {
  for (const Setting& s : Prefs) {
    FidoAddress a;
    if (s.Words[0] == "AKA" && s.Words.size() > 1 && ParseAddress(s.Words[1], a)) Akas.push_back(a);
  }
  const struct {
    const char* key;
    const FidoAddress& address;
  } own[] = {{"ADDRESS", Config.OwnAddress}, {"MYFIDOADDRESS", Config.MyFidoAddress}};
  for (const auto& o : own) {
    if (std::find(Akas.begin(), Akas.end(), o.address) != Akas.end()) continue;
    Problem(PrefsName + ": gate.cfg's " + o.key + " " + FullText(o.address) +
            " is no AKA of crashmail, so mail to it is routed on and never reaches the gate: "
            "add \"AKA " + Written(o.address) + "\"");
  }
}

// The netmail area is the gate's folder, of *.MSG messages.
void Node::NetmailArea(IoErrorLatch& io) {
  const std::string netmail = Folder(io.NativePath(Config.NetMailDir));
  const Setting* area = First(Prefs, "NETMAIL");
  if (area == nullptr || area->Words.size() < 5) {
    Problem(PrefsName + ": no NETMAIL area: add NETMAIL \"NETMAIL\" " + FirstAka() + " MSG \"" +
            PrintablePath(netmail, Utf8) + "\"");
  } else if (UpperCase(area->Words[3]) != "MSG") {
    Problem(PrefsAt(area) + "the NETMAIL area is of type " + Printable(area->Words[3], Utf8) +
            ", but the gate reads *.MSG messages only: make it MSG");
  } else if (Folder(area->Words[4]) != netmail) {
    Problem(PrefsAt(area) + "the NETMAIL area is " + PrintablePath(area->Words[4], Utf8) +
            ", but gate.cfg's NETMAIL is " + PrintablePath(netmail, Utf8) +
            ": the gate never sees the tosser's netmail; make them one folder");
  }
}

// Mail for an area the node does not carry is lost without a BAD area.
void Node::BadArea() {
  for (const Setting& s : Prefs)
    if (s.Words[0] == "AREA" && s.Words.size() > 1 && UpperCase(s.Words[1]) == "BAD") return;
  Problem(PrefsName + ": no BAD area, so mail for an area this node does not carry is lost: "
                      "add AREA \"BAD\" " + FirstAka() + " MSG \"<folder>\"");
}

// binkd's folders are crashmail's, and its default zone is that of
// crashmail's first AKA.
void Node::Binkd(const std::string& binkd_name, const std::vector<Setting>& binkd) {
  auto binkd_at = [&](const Setting& s) { return binkd_name + ":" + std::to_string(s.Line) + ": "; };
  const Setting* outbound = First(Prefs, "OUTBOUND");
  const Setting* inbound = First(Prefs, "INBOUND");
  if (const Setting* domain = First(binkd, "DOMAIN"); domain != nullptr && domain->Words.size() >= 4) {
    // crashmail packs mail for its first AKA's zone into the outbound
    // itself and other zones into OUTBOUND.zzz; binkd looks at the
    // outbound itself for its default zone only.
    if (!Akas.empty() && domain->Words[3] != std::to_string(Akas[0].Zone)) {
      const std::string zone = std::to_string(Akas[0].Zone);
      Problem(binkd_at(*domain) + "binkd's default zone is " + Printable(domain->Words[3], Utf8) +
              ", but crashmail's first AKA " + Written(Akas[0]) + " is in zone " + zone +
              ", so the mail crashmail packs for zone " + zone +
              " sits in the outbound for ever: end the domain line with " + zone);
    }
    if (outbound != nullptr && outbound->Words.size() > 1 &&
        Folder(domain->Words[2]) != Folder(outbound->Words[1])) {
      Problem(binkd_at(*domain) + "binkd's outbound " + PrintablePath(domain->Words[2], Utf8) +
              " is not crashmail's OUTBOUND " + PrintablePath(outbound->Words[1], Utf8) +
              ", so nothing the tosser packs is sent: make them one folder");
    }
  }
  if (const Setting* in = First(binkd, "INBOUND"); in != nullptr && in->Words.size() > 1 &&
                                                    inbound != nullptr && inbound->Words.size() > 1 &&
                                                    Folder(in->Words[1]) != Folder(inbound->Words[1])) {
    Problem(binkd_at(*in) + "binkd's inbound " + PrintablePath(in->Words[1], Utf8) +
            " is not crashmail's INBOUND " + PrintablePath(inbound->Words[1], Utf8) +
            ", which the cycle tosses, so received mail is never tossed: make them one folder");
  }
}

}  // namespace

void CheckNode(IoErrorLatch& io, const GateConfig& config, const NodeFiles& files, bool utf8,
               const std::function<void(const std::string&)>& problem) {
  if (files.CrashmailPrefs.empty()) return;
  Node node{config, utf8, problem, PrintablePath(files.CrashmailPrefs, utf8), {}, {}};
  bool readable = false;
  node.Prefs = Read(io, files.CrashmailPrefs, ';', &readable);
  if (!readable) {
    problem(node.PrefsName + ": cannot be read, so the node is not checked");
    return;
  }
  node.OwnAddresses();
  node.NetmailArea(io);
  node.BadArea();
  node.FidoGateIsALink(io, files.CycleSettings);

  if (files.BinkdConfig.empty()) return;
  const std::string binkd_name = PrintablePath(files.BinkdConfig, utf8);
  const std::vector<Setting> binkd = Read(io, files.BinkdConfig, '#', &readable);
  if (!readable) {
    problem(binkd_name + ": cannot be read, so the mailer is not checked");
    return;
  }
  node.Binkd(binkd_name, binkd);
  node.FidoGateIsANode(binkd_name, binkd);
}

std::vector<std::string> CycleLinks(IoErrorLatch& io, const std::string& settings) {
  std::string links = "2:5020/1000 99:100/5";  // the cycle's own default
  if (!settings.empty()) {
    bool readable = false;
    for (const Setting& s : Read(io, settings, '#', &readable)) {
      // NETMAIL_LINKS="a b", with or without the quotes.
      const std::string& first = s.Words[0];
      if (first.rfind("NETMAIL_LINKS=", 0) != 0) continue;
      links = first.substr(14);
      for (size_t i = 1; i < s.Words.size(); ++i) links += " " + s.Words[i];
    }
  }
  links.erase(std::remove(links.begin(), links.end(), '"'), links.end());
  std::vector<std::string> out;
  for (const std::string& word : Words(links))
    if (!word.empty()) out.push_back(word);
  return out;
}

}  // namespace gate
