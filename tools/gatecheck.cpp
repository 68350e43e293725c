// The gate's own dry run: reads gate.cfg and gate.usr from a home folder
// exactly as the gate does, judges every message of the netmail folder with
// the gate's own code on a view of the file system that refuses every
// change, and says what a run would do and what in the set-up is wrong.
//
// Usage: gatecheck [HOME]   (HOME defaults to the folder of gatecheck)
// Exit code: 0 the set-up is sound, 1 it has a problem, 2 bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "Dump.h"
#include "driver/Config.h"
#include "driver/Users.h"
#include "gate/Classify.h"
#include "gate/FileNames.h"
#include "gate/OldWorkCopy.h"
#include "message/Text.h"
#include "platform/Native.h"
#include "platform/ReadOnlyFileSystem.h"

namespace gate {
namespace {

// The console lines of gate.cfg's check, shown as the gate would print them.
class PrintingConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override {
    std::printf("  console: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  void ErrorLine(std::string_view text) override {
    std::printf("  %.*s\n", static_cast<int>(text.size()), text.data());
  }
  bool Utf8() const override { return native_.Utf8(); }

 private:
  NativeConsole native_;
};

std::string FullText(const FidoAddress& a) {
  return ShortText(a) + "." + std::to_string(a.Point);
}

int Check(const std::string& home_dir) {
  NativeFileSystem native;
  ReadOnlyFileSystem files(native);
  IoErrorLatch io(files);
  NativeClock clock;
  PrintingConsole console;
  int problems = 0;
  auto problem = [&](const std::string& line) {
    std::printf("  PROBLEM: %s\n", line.c_str());
    ++problems;
  };

  GateConfig config;
  config.HomeDir = home_dir;
  std::printf("home folder %s\n", io.NativePath(home_dir.empty() ? "." : home_dir).c_str());
  std::printf("gate.cfg\n");
  FileReport cfg_report;
  const bool complete = LoadConfig(config, io, console, &cfg_report);
  static_cast<void>(io.TakeIoError());
  for (const std::string& line : cfg_report.Problems) problem(line);
  if (!complete) {
    problem("gate.cfg is incomplete: the gate would end with exit code 5");
    return 1;
  }
  std::printf("  ADDRESS        %-20s %s\n", config.OwnAddressText.c_str(), FullText(config.OwnAddress).c_str());
  std::printf("  FIDOGATE       %-20s %s\n", config.FidoGateAddressText.c_str(),
              FullText(config.FidoGateAddress).c_str());
  std::printf("  MYFIDOADDRESS  %-20s %s\n", config.MyFidoAddressText.c_str(),
              FullText(config.MyFidoAddress).c_str());
  std::printf("  NETMAIL        %-20s %s\n", config.NetMailText.c_str(),
              io.NativePath(config.NetMailDir).c_str());
  std::unique_ptr<DirectorySearch> search = files.Search(config.NetMailDir + "*.MSG");
  if (const int code = search->Error(); code != 0) {
    problem(io.NativePath(config.NetMailDir) + ": the netmail folder cannot be searched: " +
            io.ErrorText(code));
  } else {
    bool same = false;
    const int code_same = files.SameVolume(config.HomeDir, config.NetMailDir, &same);
    if (code_same != 0) {
      problem("cannot tell whether the netmail folder and the home folder share a file system: " +
              io.ErrorText(code_same));
    } else if (!same) {
      problem("the netmail folder lies on another file system than the home folder: a rebuilt "
              "message cannot be renamed into it, so none is gated");
    } else {
      std::printf("  the netmail folder exists, can be searched, and shares the home folder's "
                  "file system\n");
    }
  }

  std::printf("gate.usr\n");
  UserList users;
  UsersReport report;
  LoadUsers(users, io, config.HomeDir, &report);
  static_cast<void>(io.TakeIoError());
  for (uint32_t n = 1; n <= UserCount(users); ++n) {
    const GateUser& user = GetUser(users, n);
    std::printf("  line %u: %-18s %s\n", report.Lines[n - 1], FullText(user.Address).c_str(),
                user.Name.c_str());
  }
  for (const std::string& line : report.Problems) problem(line);
  if (UserCount(users) == 0 && report.Problems.empty()) problem("gate.usr holds no user");

  std::printf("%s\n", kOldWorkName);
  if (const std::string line = OldWorkCopyLine(io, config.HomeDir, console.Utf8()); line.empty()) {
    std::printf("  none\n");
  } else {
    problem(line);
    static_cast<void>(DumpMessage(io, io.NativePath(config.HomeDir + kOldWorkName), "    "));
  }

  std::printf("messages\n");
  GateContext ctx{config, users, io, clock, console, {}};
  std::string name;
  while (search->Error() == 0 && search->Next(&name) == 0) {
    const std::string path = config.NetMailDir + name;
    // Never opened, as by the gate.
    if (search->Kind() != EntryKind::Regular) {
      std::printf("  %s: left alone: %s\n", name.c_str(), ReasonText(LeaveReason::NotRegularFile));
      continue;
    }
    MessageJob job;
    const Verdict v = Classify(job, path, ctx);
    static_cast<void>(io.TakeIoError());
    io.Release(job.WorkFile);
    std::string line = name + ": ";
    const std::string user = "user " + job.MatchedUser.Name;
    if (v.Rewrite) {
      line += std::string(job.Direction == Direction::ToGate ? "To Gate" : "From Gate") +
              (v.ToGate && v.FromGate ? " and From Gate" : "") + ", " + user +
              ": would go to " + FullText(job.NewDest) + " from " + FullText(job.NewOrig);
    } else {
      if (v.ToGate) line += "To Gate journalled, " + user + ", but ";
      line += "left alone: ";
      line += ReasonText(v.Reason);
      if (v.Reason == LeaveReason::NotOpened || v.Reason == LeaveReason::ReadFailed)
        line += " (" + io.ErrorText(v.Code) + ")";
    }
    std::printf("  %s\n", line.c_str());
  }

  std::printf(problems == 0 ? "the set-up is sound\n" : "%d problem(s) in the set-up\n", problems);
  return problems == 0 ? 0 : 1;
}

}  // namespace
}  // namespace gate

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: gatecheck [HOME]\n");
    return 2;
  }
  std::string home;
  if (argc == 2) {
    home = gate::NativeGatePath(argv[1]);
  } else {
    const std::string self = gate::NativeProgramPath();
    home = self.substr(0, self.rfind('\\') + 1);
  }
  if (!home.empty() && home.back() != '\\') home += '\\';
  return gate::Check(home);
}
