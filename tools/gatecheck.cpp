// The gate's own dry run: reads gate.cfg and gate.usr from a home folder
// exactly as the gate does, judges every message of the netmail folder with
// the gate's own code on a view of the file system that refuses every
// change, checks what the gate will need with the rights of the user who
// runs it, and says what a run would do and what in the set-up is wrong.
//
// Usage: gatecheck [--escape-8bit] [HOME]   (HOME defaults to gatecheck's folder)
// Exit code: 0 the set-up is sound, 1 it has a problem, 2 bad usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Dump.h"
#include "driver/Config.h"
#include "driver/SetUpLines.h"
#include "driver/Users.h"
#include "gate/Classify.h"
#include "gate/FileNames.h"
#include "gate/OldWorkCopy.h"
#include "gate/ProgramName.h"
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

int Check(const std::string& home_dir, const ShowOptions& options) {
  NativeFileSystem native;
  ReadOnlyFileSystem files(native);
  IoErrorLatch io(files);
  NativeClock clock;
  PrintingConsole console;
  const bool utf8 = options.Utf8;
  auto show = [&](const std::string& text) { return Shown(text, options); };
  auto path_of = [&](const std::string& path) { return PrintablePath(io.NativePath(path), utf8); };
  int problems = 0;
  auto problem = [&](const std::string& line) {
    std::printf("  PROBLEM: %s\n", line.c_str());
    ++problems;
  };
  auto hint = [&](const std::string& line) { std::printf("  HINT: %s\n", line.c_str()); };
  int to_gate = 0, from_gate = 0, left = 0;
  auto summary = [&] {
    std::printf("%d To Gate, %d From Gate, %d left alone, %d problem%s\n", to_gate, from_gate, left,
                problems, problems == 1 ? "" : "s");
    return problems == 0 ? 0 : 1;
  };

  const std::string home_text = FolderText(io, home_dir, utf8);
  std::printf("home folder %s\n", home_text.c_str());
  // Never waits: a dry run must not keep the gate waiting either.
  if (native.LockRun(home_dir, home_dir + kConfigName) == kLockHeld) {
    std::printf("  a run is in progress: what follows may change as it works\n");
  } else {
    native.UnlockRun();
  }
  if (const std::string blocker = NativeWriteBlocker(io.NativePath(home_dir.empty() ? "." : home_dir), true);
      !blocker.empty()) {
    problem(home_text + ": this user cannot make files here (" + blocker + "), and the gate writes " +
            kJournalName + " and " + kScratchName + " here: run gatecheck as the gate's user");
  }

  GateConfig config;
  config.HomeDir = home_dir;
  std::printf("gate.cfg\n");
  FileReport cfg_report;
  cfg_report.Problem = problem;
  cfg_report.Hint = hint;
  cfg_report.Utf8 = utf8;
  const bool complete = LoadConfig(config, io, console, &cfg_report);
  static_cast<void>(io.TakeIoError());
  if (cfg_report.Unreadable)
    for (const std::string& line : OtherCaseLines(files, io, home_dir, kConfigName, utf8)) problem(line);
  if (!complete) return summary();
  std::printf("  ADDRESS        %-20s %s\n", show(config.OwnAddressText).c_str(), FullText(config.OwnAddress).c_str());
  std::printf("  FIDOGATE       %-20s %s\n", show(config.FidoGateAddressText).c_str(),
              FullText(config.FidoGateAddress).c_str());
  std::printf("  MYFIDOADDRESS  %-20s %s\n", show(config.MyFidoAddressText).c_str(),
              FullText(config.MyFidoAddress).c_str());
  std::printf("  NETMAIL        %-20s %s\n", show(config.NetMailText).c_str(),
              path_of(config.NetMailDir).c_str());
  if (IsRelativePath(config.NetMailDir)) {
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    hint("NETMAIL \"" + show(config.NetMailText) + "\" is relative: from here it is " +
         PrintablePath(here, utf8) + "/" + show(config.NetMailText) +
         ", but cron and systemd start the gate in another folder: write the full path");
  }
  std::unique_ptr<DirectorySearch> search = files.Search(config.NetMailDir + "*.MSG");
  if (const int code = search->Error(); code != 0) {
    problem(SearchFailedLine(io, config.NetMailDir, code, utf8));
  } else {
    bool same = false;
    const int code_same = files.SameVolume(config.HomeDir, config.NetMailDir, &same);
    if (code_same != 0) {
      problem("cannot tell whether the netmail folder and the home folder share a file system: " +
              io.ErrorText(code_same));
    } else if (!same) {
      problem(OtherFileSystemLine(io, config.HomeDir, config.NetMailDir, utf8));
    } else {
      std::printf("  the netmail folder exists, can be searched, and shares the home folder's "
                  "file system\n");
    }
    if (const std::string blocker = NativeWriteBlocker(io.NativePath(config.NetMailDir), true);
        !blocker.empty()) {
      problem(path_of(config.NetMailDir) + ": this user cannot write in the netmail folder (" +
              blocker + "), so no message can be gated");
    }
    // A message base of another kind holds no *.MSG for the gate.
    bool messages = false, other_base = false;
    {
      std::unique_ptr<DirectorySearch> all = files.Search(config.NetMailDir + "*.MSG");
      std::string entry;
      messages = all->Next(&entry) == 0;
      for (const char* mask : {"*.JHR", "*.JDT", "*.SQD", "*.SQI"}) {
        std::unique_ptr<DirectorySearch> base = files.Search(config.NetMailDir + mask);
        other_base = other_base || base->Next(&entry) == 0;
      }
    }
    if (other_base && !messages) {
      problem(path_of(config.NetMailDir) +
              ": holds a JAM or Squish message base and no *.MSG: the gate reads *.MSG messages "
              "only; point NETMAIL at the tosser's *.MSG netmail area");
    }
  }
  const std::string journal = config.HomeDir + kJournalName;
  {
    File log;
    io.Open(log, journal, OpenMode::Read);
    const int code = io.TakeIoError();
    io.Release(log);
    if (code == 0) {
      if (const std::string blocker = NativeWriteBlocker(io.NativePath(journal), false);
          !blocker.empty()) {
        problem(path_of(journal) + ": this user cannot append to the journal (" + blocker +
                "), so every message would be left unchanged");
      }
    }
  }

  std::printf("gate.usr\n");
  UserList users;
  UsersReport report;
  report.Problem = problem;
  report.Hint = hint;
  report.Utf8 = utf8;
  LoadUsers(users, io, config.HomeDir, &report);
  static_cast<void>(io.TakeIoError());
  for (uint32_t n = 1; n <= UserCount(users); ++n) {
    const GateUser& user = GetUser(users, n);
    std::printf("  line %u: %-18s %s\n", report.Lines[n - 1], FullText(user.Address).c_str(),
                show(user.Name).c_str());
  }
  if (report.Unreadable)
    for (const std::string& line : OtherCaseLines(files, io, home_dir, kUsersName, utf8)) problem(line);
  if (UserCount(users) == 0 && report.Problems == 0) problem("gate.usr holds no user");

  std::printf("%s\n", kOldWorkName);
  if (const std::string line = OldWorkCopyLine(io, config.HomeDir, utf8); line.empty()) {
    std::printf("  none\n");
  } else {
    problem(line);
    static_cast<void>(DumpMessage(io, io.NativePath(config.HomeDir + kOldWorkName), options, "    "));
  }

  std::printf("messages\n");
  GateContext ctx{config, users, io, clock, console, {}};
  std::string name;
  while (search->Error() == 0 && search->Next(&name) == 0) {
    const std::string path = config.NetMailDir + name;
    const std::string shown_name = PrintablePath(name, utf8);
    // Never opened, as by the gate.
    if (search->Kind() != EntryKind::Regular) {
      std::printf("  %s: left alone: %s\n", shown_name.c_str(), ReasonText(LeaveReason::NotRegularFile));
      ++left;
      continue;
    }
    File message;
    const Judgement v = Classify(ctx, path, message);
    static_cast<void>(io.TakeIoError());
    io.Release(message);
    std::string line = shown_name + ": ";
    const std::string user = "user " + show(v.MatchedUser.Name);
    if (v.Rewrite) {
      line += std::string(v.Direction == Direction::ToGate ? "To Gate" : "From Gate") +
              (v.ToGate && v.FromGate ? " and From Gate" : "") + ", " + user +
              ": would go to " + FullText(v.New.Dest) + " from " + FullText(v.New.Orig);
      to_gate += v.ToGate;
      from_gate += v.FromGate;
      if (const std::string blocker = NativeWriteBlocker(io.NativePath(path), false);
          !blocker.empty()) {
        problem(path_of(path) + ": this user cannot write it (" + blocker + "), so it is left alone");
      }
    } else {
      ++left;
      if (v.ToGate) line += "To Gate journalled, " + user + ", but ";
      line += "left alone: ";
      line += ReasonText(v.Reason);
      if (v.Reason == LeaveReason::NotOpened || v.Reason == LeaveReason::ReadFailed)
        line += " (" + io.ErrorText(v.Code) + ")";
      if (v.Reason == LeaveReason::NotOpened) {
        if (const std::string blocker = NativeWriteBlocker(io.NativePath(path), false);
            !blocker.empty()) {
          problem(path_of(path) + ": this user cannot write it (" + blocker +
                  "), so it is left alone for good");
        }
      }
      if (v.Reason == LeaveReason::NoUser) {
        // A name that differs only in blanks, letter case or 8-bit bytes.
        for (uint32_t n = 1; n <= UserCount(users); ++n) {
          const GateUser& u = GetUser(users, n);
          const std::string loose = Loose(u.Name);
          if (loose.empty() || (loose != Loose(v.FromName) && loose != Loose(v.ToName))) continue;
          line += "; the user \"" + show(u.Name) + "\" on line " + std::to_string(report.Lines[n - 1]) +
                  " differs only in blanks, letter case or 8-bit letters";
          break;
        }
      }
    }
    std::printf("  %s\n", line.c_str());
  }
  return summary();
}

void Usage(FILE* to) { std::fprintf(to, "usage: gatecheck [--escape-8bit] [HOME]\n"); }

}  // namespace
}  // namespace gate

int main(int argc, char** argv) {
  gate::ShowOptions options;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      gate::Usage(stdout);
      std::printf("The gate's own dry run: what a run would do, and what in the set-up is wrong.\n"
                  "Run it as the user who runs the gate. Exit code 0: sound; 1: a problem.\n");
      return 0;
    }
    if (arg == "--version") {
      std::printf("gatecheck, for %s\n", gate::kProgramName);
      return 0;
    }
    if (arg == "--escape-8bit") {
      options.Escape8Bit = true;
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
    const std::string self = gate::NativeProgramPath();
    if (self.empty()) {
      std::fprintf(stderr, "%s\n", gate::NoProgramPathLine().c_str());
      return 1;
    }
    home = self.substr(0, self.rfind('\\') + 1);
  }
  if (!home.empty() && home.back() != '\\') home += '\\';
  return gate::Check(home, options);
}
