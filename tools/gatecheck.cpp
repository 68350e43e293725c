// The gate's own dry run: reads gate.cfg and gate.usr from a home folder
// exactly as the gate does, judges every message of the netmail folder with
// the gate's own code on a view of the file system that refuses every
// change, checks what the gate will need with the rights of the user who
// runs it, and says what a run would do and what in the set-up is wrong.
//
// Usage: gatecheck [--escape-8bit] [--crashmail PREFS] [--binkd CONF] [--cycle SETTINGS] [HOME]
// (HOME defaults to gatecheck's folder; the node's files to those beside HOME)
// Exit code: 0 the set-up is sound, 1 it has a problem, 2 bad usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Dump.h"
#include "NodeCheck.h"
#include "driver/Config.h"
#include "driver/SetUpLines.h"
#include "driver/Users.h"
#include "gate/Classify.h"
#include "gate/FileNames.h"
#include "gate/OldWorkCopy.h"
#include "gate/ProgramName.h"
#include "gate/Rewrite.h"
#include "message/Text.h"
#include "platform/Native.h"
#include "platform/Pattern.h"
#include "platform/ReadOnlyFileSystem.h"

namespace gate {
namespace {

// The console lines of gate.cfg's check, shown as the gate would print them.
class PrintingConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override {
    std::printf("  console: %s\n", Printable(text, native_.Utf8()).c_str());
  }
  void ErrorLine(std::string_view text) override {
    std::printf("  %s\n", Printable(text, native_.Utf8()).c_str());
  }
  bool Utf8() const override { return native_.Utf8(); }

 private:
  NativeConsole native_;
};

// A name with its blanks run together, ASCII letters in capitals and bytes
// from 0x80 left out: two names alike this way are near misses.
std::string Loose(const std::string& name) {
  std::string out;
  bool blank = false;
  for (char c : UpperCase(TrimBlanks(name))) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The fix for a netmail folder that this user cannot write: the tosser's
// and the gate's, shared by their group.
std::string FolderFix(const std::string& folder, const char* mode) {
  const std::string group = NativeUserGroup();
  if (group.empty()) return "give this user the right to write there";
  return "give it this user's group with the right to write: chgrp " + group + " " + folder + " && chmod " +
         mode + " " + folder;
}

// The fix for a home that this user cannot write: the home is the gate
// user's alone, as netmail-gate-setup makes it.
std::string HomeFix(const std::string& folder) {
  const std::string user = NativeUserName();
  if (user.empty()) return "give this user the right to write there";
  return "make it this user's alone, as netmail-gate-setup does: chown " + user + ": " + folder +
         " && chmod 0750 " + folder;
}

// One dry run over a home folder, step by step as the gate's run goes.
class Checker {
 public:
  Checker(const std::string& home_dir, const ShowOptions& options, NodeFiles node)
      : files_(native_), io_(files_), options_(options), utf8_(options.Utf8), node_(std::move(node)) {
    config_.HomeDir = home_dir;
  }

  int Run() {
    HomeFolder();
    if (!Config()) return Summary();
    RootInAnotherUsersNode(config_.HomeDir + "gate");
    NetmailFolder();
    Node();
    Journal();
    Users();
    OldWorkCopy();
    Messages();
    return Summary();
  }

 private:
  std::string Show(const std::string& text) const { return Shown(text, options_); }
  std::string PathOf(const std::string& path) const {
    return PrintablePath(io_.NativePath(path), utf8_);
  }
  void Problem(const std::string& line) {
    std::printf("  PROBLEM: %s\n", line.c_str());
    ++problems_;
  }
  void Hint(const std::string& line) { std::printf("  HINT: %s\n", line.c_str()); }

  void HomeFolder();
  bool Config();
  void RootInAnotherUsersNode(const std::string& program);
  void NetmailFolder();
  void Node();
  void Journal();
  void Users();
  void OldWorkCopy();
  void Messages();
  void Message(const std::string& name, GateContext& ctx);
  void Rebuilt(const Judgement& v, const std::string& path, const std::string& shown_name);
  void LeftAlone(const Judgement& v, const std::string& path, const std::string& shown_name);
  std::string NearMiss(const Judgement& v) const;
  bool WouldPassByHeader(const std::string& path);
  int Summary() const {
    std::printf("%d To Gate, %d From Gate, %d left alone, %d problem%s\n", to_gate_, from_gate_,
                left_, problems_, problems_ == 1 ? "" : "s");
    return problems_ == 0 ? 0 : 1;
  }

  NativeFileSystem native_;
  ReadOnlyFileSystem files_;
  mutable IoErrorLatch io_;
  NativeClock clock_;
  PrintingConsole console_;
  const ShowOptions& options_;
  const bool utf8_;
  NodeFiles node_;
  GateConfig config_;
  UserList users_;
  UsersReport users_report_;
  std::unique_ptr<DirectorySearch> search_;
  int problems_ = 0;
  int to_gate_ = 0, from_gate_ = 0, left_ = 0;
};

void Checker::HomeFolder() {
  const std::string& home = config_.HomeDir;
  const std::string home_text = FolderText(io_, home, utf8_);
  std::printf("home folder %s\n", home_text.c_str());
  // Never waits, and never makes the lock file: a dry run must not keep
  // the gate waiting either, nor change the home.
  const std::string lock = io_.NativePath(home + kLockName);
  if (Ownership owner; native_.OwnerOf(home + kLockName, &owner) == 0 && !owner.Mine && !owner.FolderOwners) {
    Problem(ForeignFileLine(io_, home + kLockName, owner, utf8_) + " (the gate ends with exit code 78)");
  }
  switch (NativeRunInProgress(lock)) {
    case RunState::InProgress:
      std::printf("  a run is in progress: what follows may change as it works\n");
      break;
    case RunState::Idle: break;
    case RunState::Unusable:
      Problem(PathOf(home + kLockName) + ": this user cannot take the run lock (" +
              NativeWriteBlocker(lock, false) + "), so the gate ends with exit code 78: "
              "remove it and let the gate make it");
      break;
  }
  if (const std::string blocker =
          NativeWriteBlocker(io_.NativePath(home.empty() ? "." : home), true);
      !blocker.empty()) {
    Problem(home_text + ": this user cannot make files here (" + blocker + "), and the gate writes " +
            kJournalName + " and " + kLockName + " here: " + HomeFix(home_text));
  }
}

// Root never runs the gate in another user's node: said as the gate would.
void Checker::RootInAnotherUsersNode(const std::string& program) {
  if (!native_.Superuser()) return;
  for (const std::string* dir : {&config_.HomeDir, &config_.NetMailDir}) {
    Ownership owner;
    if (native_.OwnerOf(*dir, &owner) != 0 || owner.Owner == 0) continue;
    Problem(ForeignNodeLine(io_, *dir, owner, program, utf8_) + " (the gate ends with exit code 77)");
    return;
  }
}

bool Checker::Config() {
  std::printf("gate.cfg\n");
  FileReport report;
  report.Problem = [this](const std::string& line) { Problem(line); };
  report.Hint = [this](const std::string& line) { Hint(line); };
  report.Utf8 = utf8_;
  const bool complete = LoadConfig(config_, io_, console_, &report);
  static_cast<void>(io_.TakeIoError());
  if (report.Unreadable)
    for (const std::string& line : OtherCaseLines(files_, io_, config_.HomeDir, kConfigName, utf8_))
      Problem(line);
  if (!complete) return false;
  const struct {
    const char* key;
    const std::string& written;
    std::string read;
  } rows[] = {
      {"ADDRESS", config_.OwnAddressText, FullText(config_.OwnAddress)},
      {"FIDOGATE", config_.FidoGateAddressText, FullText(config_.FidoGateAddress)},
      {"MYFIDOADDRESS", config_.MyFidoAddressText, FullText(config_.MyFidoAddress)},
      {"NETMAIL", config_.NetMailText, PathOf(config_.NetMailDir)},
  };
  for (const auto& row : rows)
    std::printf("  %-14s %-20s %s\n", row.key, Show(row.written).c_str(), row.read.c_str());
  std::printf("  %-14s %s\n", "NOINTL",
              config_.NoIntl == NoIntlRule::Header
                  ? "HEADER: netmail without an INTL line is judged by its header"
                  : "SKIP: netmail without an INTL line is left alone");
  if (IsRelativePath(config_.NetMailDir)) {
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
#ifdef _WIN32
    const char* const separator = "\\";
    const char* const starters = "the Task Scheduler and a tosser's batch file start";
#else
    const char* const separator = "/";
    const char* const starters = "cron and systemd start";
#endif
    Hint("NETMAIL \"" + Show(config_.NetMailText) + "\" is relative: from here it is " +
         PrintablePath(here, utf8_) + separator + Show(config_.NetMailText) + ", but " + starters +
         " the gate in another folder: write the full path");
  }
  return true;
}

void Checker::NetmailFolder() {
  const std::string& net = config_.NetMailDir;
  search_ = files_.Search(net + "*.MSG");
  if (const int code = search_->Error(); code != 0) {
    Problem(SearchFailedLine(io_, net, code, utf8_));
    return;
  }
  std::printf("  the netmail folder exists and can be searched\n");
  if (const std::string blocker = NativeWriteBlocker(io_.NativePath(net), true); !blocker.empty()) {
    Problem(PathOf(net) + ": this user cannot write in the netmail folder (" + blocker +
            "), so no message can be gated: " + FolderFix(PathOf(net), "2775"));
  } else if (const std::string sticky = NativeRemoveBlocker(io_.NativePath(net)); !sticky.empty()) {
    // The old version of a message stays there under the scratch name
    // until the gate removes it.
    Problem(PathOf(net) + ": this user cannot remove other users' files here (" + sticky +
            "), and the gate's scratch file " + kScratchName +
            " holds the old version of a message, owned by the message's owner: clear the "
            "sticky bit (chmod -t " + PathOf(net) + ")");
  }
  // A folder under a scratch name cannot be removed: the gate passes the
  // name over, and says so on every run.
  for (size_t slot = 0; slot < kBatchLimit; ++slot) {
    const std::string scratch = io_.NativePath(net + ScratchName(slot));
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(scratch, error))) continue;
    Hint(PrintablePath(scratch, utf8_) + ": a folder stands under a scratch name of the gate, which "
         "passes the name over and says so on every run: remove it");
  }
  // A message base of another kind holds no *.MSG for the gate.
  std::unique_ptr<DirectorySearch> all = files_.Search(net + "*.MSG");
  std::string entry;
  const bool messages = all->Next(&entry) == 0;
  bool other_base = false;
  for (const char* mask : {"*.JHR", "*.JDT", "*.SQD", "*.SQI"}) {
    std::unique_ptr<DirectorySearch> base = files_.Search(net + mask);
    other_base = other_base || base->Next(&entry) == 0;
  }
  if (other_base && !messages) {
    Problem(PathOf(net) +
            ": holds a JAM or Squish message base and no *.MSG: the gate reads *.MSG messages "
            "only; point NETMAIL at the tosser's *.MSG netmail area");
  }
}

void Checker::Node() {
  // Where none was given, the kit's places: the prefs beside the netmail
  // folder (the spool) or else beside the home folder, binkd's settings
  // where its package puts them.
  auto above = [](std::string folder) {
    if (!folder.empty()) folder.pop_back();
    const size_t cut = folder.rfind('\\');
    return cut == std::string::npos ? std::string("..\\") : folder.substr(0, cut + 1);
  };
  auto found = [&](const std::string& path) {
    File probe;
    io_.Open(probe, path, OpenMode::ReadNoLink);
    return io_.TakeIoError() == 0 ? io_.NativePath(path) : std::string();
  };
  if (node_.CrashmailPrefs.empty()) node_.CrashmailPrefs = found(above(config_.NetMailDir) + "crashmail.prefs");
  if (node_.CrashmailPrefs.empty()) node_.CrashmailPrefs = found(above(config_.HomeDir) + "crashmail.prefs");
#ifndef _WIN32
  // Where Debian's binkd package keeps it, and the cycle's settings.
  if (node_.BinkdConfig.empty()) node_.BinkdConfig = found(NativeGatePath("/etc/binkd/binkd.cfg"));
  if (node_.CycleSettings.empty()) node_.CycleSettings = found(NativeGatePath("/etc/default/netmail-gate"));
#endif
  if (node_.CrashmailPrefs.empty()) {
    std::printf("  the node: no crashmail prefs beside the home folder, not checked "
                "(--crashmail PREFS and --binkd CONF name them)\n");
    return;
  }
  const int before = problems_;
  CheckNode(io_, config_, node_, utf8_, [this](const std::string& line) { Problem(line); });
  if (problems_ == before) {
    std::printf("  the node: %s%s%s agree with gate.cfg and each other\n",
                PrintablePath(node_.CrashmailPrefs, utf8_).c_str(),
                node_.BinkdConfig.empty() ? "" : " and ",
                PrintablePath(node_.BinkdConfig, utf8_).c_str());
  }
}

void Checker::Journal() {
  const std::string journal = config_.HomeDir + kJournalName;
  // The gate's own, or none at all: one that another user made first ends
  // every run; one that others may write is said.
  if (Ownership owner; native_.OwnerOf(journal, &owner) == 0) {
    if (!owner.Mine && !owner.FolderOwners) {
      Problem(ForeignFileLine(io_, journal, owner, utf8_) + " (the gate ends with exit code 78)");
    } else if (owner.Regular && (owner.Mode & 022) != 0) {
      Hint(OpenJournalLine(io_, journal, owner, utf8_));
    }
  }
  // Checked for appending with this user's rights, whether or not it can
  // be read: the gate only ever appends.
  if (const std::string blocker = NativeAppendBlocker(io_.NativePath(journal)); !blocker.empty()) {
    Problem(PathOf(journal) + ": this user cannot append to the journal (" + blocker +
            "), so every message would be left unchanged: make it a regular file this user "
            "may write, or remove it and let the gate make it");
  }
}

void Checker::Users() {
  std::printf("gate.usr\n");
  users_report_.Problem = [this](const std::string& line) { Problem(line); };
  users_report_.Hint = [this](const std::string& line) { Hint(line); };
  users_report_.Utf8 = utf8_;
  LoadUsers(users_, io_, config_.HomeDir, &users_report_);
  static_cast<void>(io_.TakeIoError());
  for (uint32_t n = 1; n <= UserCount(users_); ++n) {
    const GateUser& user = GetUser(users_, n);
    std::printf("  line %u: %-18s %s\n", users_report_.Lines[n - 1], FullText(user.Address).c_str(),
                Show(user.Name).c_str());
  }
  if (users_report_.Unreadable)
    for (const std::string& line : OtherCaseLines(files_, io_, config_.HomeDir, kUsersName, utf8_))
      Problem(line);
  if (UserCount(users_) == 0 && users_report_.Problems == 0) Problem("gate.usr holds no user");
}

void Checker::OldWorkCopy() {
  std::printf("%s\n", kOldWorkName);
  if (const std::string line = OldWorkCopyLine(io_, config_.HomeDir, utf8_); line.empty()) {
    std::printf("  none\n");
  } else {
    Problem(line);
    static_cast<void>(
        DumpMessage(io_, io_.NativePath(config_.HomeDir + kOldWorkName), options_, "    ", true));
  }
}

void Checker::Messages() {
  std::printf("messages\n");
  if (search_ == nullptr || search_->Error() != 0) return;
  GateContext ctx{config_, users_, io_, clock_, console_};
  std::string name;
  int listed;
  while ((listed = search_->Next(&name)) == 0) Message(name, ctx);
  if (listed != kNotFound) Problem(ListingFailedLine(io_, config_.NetMailDir, listed, utf8_));
}

void Checker::Message(const std::string& name, GateContext& ctx) {
  const std::string path = config_.NetMailDir + name;
  const std::string shown_name = PrintablePath(name, utf8_);
  // Never opened, as by the gate.
  if (search_->Kind() != EntryKind::Regular) {
    std::printf("  %s: left alone: %s\n", shown_name.c_str(), ReasonText(LeaveReason::NotRegularFile));
    ++left_;
    return;
  }
  File message;
  const Judgement v = Classify(ctx, path, message);
  static_cast<void>(io_.TakeIoError());
  if (v.Rewrite) {
    Rebuilt(v, path, shown_name);
  } else {
    LeftAlone(v, path, shown_name);
  }
}

void Checker::Rebuilt(const Judgement& v, const std::string& path, const std::string& shown_name) {
  std::printf("  %s: %s%s, user %s: would go to %s from %s\n", shown_name.c_str(),
              v.Direction == Direction::ToGate ? "To Gate" : "From Gate",
              v.ToGate && v.FromGate ? " and From Gate" : "", Show(v.MatchedUser.Name).c_str(),
              FullText(v.New.Dest).c_str(), FullText(v.New.Orig).c_str());
  to_gate_ += v.ToGate;
  from_gate_ += v.FromGate;
  if (const std::string blocker = NativeWriteBlocker(io_.NativePath(path), false); !blocker.empty())
    Problem(PathOf(path) + ": this user cannot write it (" + blocker + "), so it is left alone");
}

void Checker::LeftAlone(const Judgement& v, const std::string& path, const std::string& shown_name) {
  ++left_;
  std::string line = shown_name + ": ";
  if (v.ToGate) line += "To Gate journalled, user " + Show(v.MatchedUser.Name) + ", but ";
  line += "left alone: ";
  line += ReasonText(v.Reason);
  if (v.Reason == LeaveReason::NotOpened || v.Reason == LeaveReason::ReadFailed)
    line += " (" + io_.ErrorText(v.Code) + ")";
  if (v.Reason == LeaveReason::NotOpened) {
    if (const std::string blocker = NativeWriteBlocker(io_.NativePath(path), false); !blocker.empty())
      Problem(PathOf(path) + ": this user cannot write it (" + blocker + "), so it is left alone for good");
  }
  if (v.Reason == LeaveReason::ReadFailed && v.Code == kShortRead && !v.Head.empty() &&
      v.Head.size() < kHeaderSize) {
    Problem(PathOf(path) + ": would pass, but ends inside its " + std::to_string(kHeaderSize) +
            "-byte header, so the gate never rebuilds it and reports it on every run (exit 1): "
            "mend or remove it");
  }
  if (v.Reason == LeaveReason::NoUser) line += NearMiss(v);
  std::printf("  %s\n", line.c_str());
  if (v.Reason == LeaveReason::NoIntl && config_.NoIntl == NoIntlRule::Skip && WouldPassByHeader(path)) {
    Hint(shown_name + ": carries no INTL line, but would pass by its header with "
                      "\"NOINTL HEADER\" in gate.cfg");
  }
}

// A user whose name differs from the message's only in blanks, letter case
// or 8-bit bytes, in words for the message's line; "" when none does.
std::string Checker::NearMiss(const Judgement& v) const {
  for (uint32_t n = 1; n <= UserCount(users_); ++n) {
    const GateUser& u = GetUser(users_, n);
    const std::string loose = Loose(u.Name);
    if (loose.empty() || (loose != Loose(v.FromName) && loose != Loose(v.ToName))) continue;
    return "; the user \"" + Show(u.Name) + "\" on line " + std::to_string(users_report_.Lines[n - 1]) +
           " differs only in blanks, letter case or 8-bit letters";
  }
  return std::string();
}

// Netmail inside one zone may carry no INTL line: would its header let it
// pass?
bool Checker::WouldPassByHeader(const std::string& path) {
  GateConfig by_header = config_;
  by_header.NoIntl = NoIntlRule::Header;
  GateContext header_ctx{by_header, users_, io_, clock_, console_};
  File again;
  const Judgement h = Classify(header_ctx, path, again);
  static_cast<void>(io_.TakeIoError());
  return h.Rewrite;
}

void Usage(FILE* to) {
  std::fprintf(to, "usage: gatecheck [--escape-8bit] [--crashmail PREFS] [--binkd CONF] [--cycle SETTINGS] [HOME]\n");
}

}  // namespace
}  // namespace gate

int main(int argc, char** argv) {
  gate::ShowOptions options;
  gate::NodeFiles node;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      gate::Usage(stdout);
      std::printf("The gate's own dry run: what a run would do, and what in the set-up is wrong.\n"
                  "Run it as the user who runs the gate. Exit code 0: sound; 1: a problem.\n");
      return 0;
    }
    if (arg == "--version" || arg == "-V") {
      std::printf("gatecheck, for %s\n", gate::kProgramName);
      return 0;
    }
    if (arg == "--escape-8bit") {
      options.Escape8Bit = true;
      continue;
    }
    if ((arg == "--crashmail" || arg == "--binkd" || arg == "--cycle") && i + 1 < argc) {
      (arg == "--crashmail" ? node.CrashmailPrefs : arg == "--binkd" ? node.BinkdConfig : node.CycleSettings) =
          argv[++i];
      continue;
    }
    if (!arg.empty() && arg[0] == '-') {
      gate::Usage(stderr);
      return 2;
    }
    args.push_back(arg);
  }
  if (args.size() > 1) {
    gate::Usage(stderr);
    return 2;
  }
  {
    gate::NativeConsole console;
    options.Utf8 = console.Utf8();
  }
  std::string home;
  if (!args.empty()) {
    home = gate::NativeGatePath(args[0]);
  } else {
    const std::string self = gate::NativeProgramPath(argc > 0 ? argv[0] : nullptr);
    if (self.empty()) {
      std::fprintf(stderr, "%s\n", gate::NoProgramPathLine().c_str());
      return 1;
    }
    home = gate::HomeOfProgram(self);
    // Started from PATH, a package's gatecheck lies with the programs,
    // which are never a home: the package's home is checked.
    for (const std::string programs : {"\\usr\\lib\\netmail-gate\\", "\\usr\\local\\lib\\netmail-gate\\"}) {
      if (home.size() >= programs.size() &&
          home.compare(home.size() - programs.size(), programs.size(), programs) == 0)
        home = gate::NativeGatePath("/var/lib/netmail-gate/");
    }
  }
  if (!home.empty() && home.back() != '\\') home += '\\';
  return gate::Checker(home, options, node).Run();
}
