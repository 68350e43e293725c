#include "driver/RunGate.h"

#include "driver/Config.h"
#include "driver/Users.h"
#include "gate/Classify.h"
#include "gate/GateContext.h"
#include "gate/ProgramName.h"

namespace gate {

int RunGate(Platform& platform) {
  platform.Console.WriteLine("");

  GateConfig config;
  const size_t cut = platform.ProgramPath.rfind('\\');
  config.HomeDir = cut == std::string::npos ? std::string() : platform.ProgramPath.substr(0, cut + 1);

  IoErrorLatch io(platform.Files);
  if (!LoadConfig(config, io, platform.Console)) return 5;

  // One run at a time per home folder: a second run waits here for the
  // first to end, so that no message is judged by both. Should the lock
  // not be had, the run goes on as without it.
  static_cast<void>(platform.Files.LockRun(config.HomeDir));

  // A failure in one phase must not make the next one skip its files: a
  // code left by gate.cfg or gate.usr is dropped.
  static_cast<void>(io.TakeIoError());
  UserList users;
  LoadUsers(users, io, config.HomeDir);
  static_cast<void>(io.TakeIoError());

  GateContext ctx{config, users, io, platform.Clock, platform.Console, {}};
  std::unique_ptr<DirectorySearch> search = platform.Files.Search(config.NetMailDir + "*.MSG");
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
