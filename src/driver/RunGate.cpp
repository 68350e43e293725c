#include "driver/RunGate.h"

#include "driver/Config.h"
#include "driver/Users.h"
#include "gate/Classify.h"
#include "gate/GateContext.h"
#include "gate/ProgramName.h"

namespace gate {
namespace {

// When `name` cannot be read: a file beside it whose name differs only in
// letter case is the likely mistake (names are matched exactly here).
void NoteOtherCase(Platform& platform, IoErrorLatch& io, const std::string& home,
                   const std::string& name) {
  std::unique_ptr<DirectorySearch> search = platform.Files.Search(home + name);
  std::string found;
  while (search->Next(&found) == 0) {
    if (found == name) continue;
    platform.Console.ErrorLine(io.NativePath(home + found) + ": the gate reads " + name +
                               ", in small letters; rename it");
  }
}

}  // namespace

int RunGate(Platform& platform) {
  platform.Console.WriteLine("");

  GateConfig config;
  const size_t cut = platform.ProgramPath.rfind('\\');
  config.HomeDir = cut == std::string::npos ? std::string() : platform.ProgramPath.substr(0, cut + 1);

  IoErrorLatch io(platform.Files);
  FileReport cfg_report;
  const bool complete = LoadConfig(config, io, platform.Console, &cfg_report);
  for (const std::string& line : cfg_report.Problems) platform.Console.ErrorLine(line);
  if (cfg_report.Unreadable) NoteOtherCase(platform, io, config.HomeDir, "gate.cfg");
  if (!complete) return 5;

  // One run at a time per home folder: a second run waits here for the
  // first to end, so that no message is judged by both. Should the lock
  // not be had, the run goes on as without it.
  static_cast<void>(platform.Files.LockRun(config.HomeDir));

  // A failure in one phase must not make the next one skip its files: a
  // code left by gate.cfg or gate.usr is dropped.
  static_cast<void>(io.TakeIoError());
  UserList users;
  UsersReport report;
  LoadUsers(users, io, config.HomeDir, &report);
  static_cast<void>(io.TakeIoError());
  for (const std::string& line : report.Problems) platform.Console.ErrorLine(line);
  if (report.Unreadable) NoteOtherCase(platform, io, config.HomeDir, "gate.usr");

  GateContext ctx{config, users, io, platform.Clock, platform.Console, {}};
  std::unique_ptr<DirectorySearch> search = platform.Files.Search(config.NetMailDir + "*.MSG");
  if (const int code = search->Error(); code != 0) {
    // Written with "\\" in the gate's own form, with "/" on POSIX systems.
    const char first = config.NetMailDir[0];
    const bool relative = first != '\\' && first != '/' &&
                          !(config.NetMailDir.size() > 1 && config.NetMailDir[1] == ':');
    platform.Console.ErrorLine(
        io.NativePath(config.NetMailDir) + ": cannot search the netmail folder: " +
        io.ErrorText(code) +
        (relative ? " (a relative NETMAIL counts from the folder the gate is started in)" : ""));
  }
  std::string name;
  while (search->Next(&name) == 0) {
    std::string path = config.NetMailDir + name;
    if (ctx.Recreated.count(path) != 0) continue;
    ProcessMessage(ctx, path);
  }

  platform.Files.UnlockRun();
  platform.Console.WriteLine(kProgramName);
  return 0;
}

}  // namespace gate
