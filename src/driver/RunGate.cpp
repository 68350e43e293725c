#include "driver/RunGate.h"

#include "driver/CommandLine.h"
#include "driver/Config.h"
#include "driver/ExitCodes.h"
#include "driver/RunLimits.h"
#include "driver/SetUpLines.h"
#include "driver/Users.h"
#include "gate/MessageBatch.h"
#include "gate/Rewrite.h"
#include "gate/FileNames.h"
#include "gate/GateContext.h"
#include "gate/OldWorkCopy.h"
#include "gate/ProgramName.h"
#include "message/Text.h"

namespace gate {
namespace {

// Waits, for a bounded time, until this run alone holds the home folder:
// 0, or the exit code of a run that ends here (75: another run held it all
// that time; 78: the lock cannot be had at all).
int TakeRunLock(Platform& platform, IoErrorLatch& io, const std::string& home, bool* made) {
  const int64_t start = platform.Clock.SteadyMs();
  const std::string folder = FolderText(io, home, platform.Console.Utf8());
  const std::string lock = home + kLockName;
  bool noted = false;
  for (;;) {
    const int code = platform.Files.LockRun(lock, made);
    if (code == 0) return 0;
    if (code != kLockHeld) {
      // Without the lock two runs could judge one message: none is touched.
      platform.Console.ErrorLine(PrintablePath(io.NativePath(lock), platform.Console.Utf8()) +
                                 ": cannot take the run lock: " + io.ErrorText(code) +
                                 "; no message touched");
      return kExitSetUp;
    }
    const int64_t waited = platform.Clock.SteadyMs() - start;
    if (waited >= kLockGiveUpMs) {
      platform.Console.ErrorLine(folder + ": another run of the gate has held this folder for " +
                                 std::to_string(kLockGiveUpMs / 60000) +
                                 " minutes; no message touched, try again later");
      return kExitTryLater;
    }
    if (waited >= kLockNoteMs && !noted) {
      platform.Console.ErrorLine(folder +
                                 ": another run of the gate holds this folder; waiting for it");
      noted = true;
    }
    platform.Clock.SleepMs(kLockPollMs);
  }
}

}  // namespace

int RunGate(Platform& platform) {
  // Help and the version are answered before anything is read: a sysop's
  // first try must not gate the netmail.
  if (const std::optional<int> answered = AnswerGateArguments(platform.Args, platform.Console))
    return *answered;
  platform.Console.WriteLine("");

  // Never the current folder in its place: a decoy gate.cfg there would
  // be read.
  if (platform.ProgramPath.empty()) {
    platform.Console.ErrorLine(NoProgramPathLine());
    return kExitConfig;
  }
  GateConfig config;
  const size_t cut = platform.ProgramPath.rfind('\\');
  config.HomeDir = cut == std::string::npos ? std::string() : platform.ProgramPath.substr(0, cut + 1);

  IoErrorLatch io(platform.Files);
  const bool utf8 = platform.Console.Utf8();
  auto to_stderr = [&](const std::string& line) { platform.Console.ErrorLine(line); };
  FileReport cfg_report;
  cfg_report.Problem = to_stderr;
  cfg_report.Utf8 = utf8;
  const bool complete = LoadConfig(config, io, platform.Console, &cfg_report);
  if (cfg_report.Unreadable)
    for (const std::string& line : OtherCaseLines(platform.Files, io, config.HomeDir, kConfigName, utf8))
      to_stderr(line);
  if (!complete) return kExitConfig;

  // One run at a time per home folder: a second run waits here for the
  // first to end, so that no message is judged by both; but not for ever,
  // behind a run that hangs.
  bool lock_made = false;
  if (const int ended = TakeRunLock(platform, io, config.HomeDir, &lock_made); ended != 0)
    return ended;
  // The run's end from here on: the lock released, the closing line.
  auto end_run = [&](int code) {
    platform.Files.UnlockRun();
    platform.Console.WriteLine(kProgramName);
    return code;
  };

  // A failure in one phase must not make the next one skip its files: a
  // code left by gate.cfg or gate.usr is dropped.
  static_cast<void>(io.TakeIoError());
  UserList users;
  UsersReport report;
  report.Problem = to_stderr;
  report.Utf8 = utf8;
  LoadUsers(users, io, config.HomeDir, &report);
  static_cast<void>(io.TakeIoError());
  if (report.Unreadable)
    for (const std::string& line : OtherCaseLines(platform.Files, io, config.HomeDir, kUsersName, utf8))
      to_stderr(line);
  // Without the whole list no message can be judged as it should be.
  if (report.Unreadable || report.ReadFailed) return end_run(kExitSetUp);

  // Both folders are held for the run: every name in them is found from
  // the folder itself, and a folder renamed meanwhile is not followed.
  // Should a folder not be had, its names are found by their paths.
  static_cast<void>(platform.Files.HoldFolder(config.HomeDir));
  static_cast<void>(platform.Files.HoldFolder(config.NetMailDir));
  GateContext ctx{config, users, io, platform.Clock, platform.Console, {}, false, {}};
  if (const std::string line = OldWorkCopyLine(io, config.HomeDir, utf8); !line.empty())
    to_stderr(line);
  // The scratch files a crash left hold nothing that is needed: every
  // message is whole under its name, as found or as gated.
  for (size_t slot = 0; slot < kBatchLimit; ++slot) io.Discard(config.NetMailDir + ScratchName(slot));
  std::unique_ptr<DirectorySearch> search = platform.Files.Search(config.NetMailDir + "*.MSG");
  if (const int code = search->Error(); code != 0) {
    to_stderr(SearchFailedLine(io, config.NetMailDir, code, utf8));
    return end_run(kExitSetUp);
  }
  bool failures = false;
  std::string name;
  int listed;
  MessageBatch batch(ctx, platform.BatchLimit);
  while ((listed = search->Next(&name)) == 0) {
    // A link, FIFO, device or folder named like a message is never opened:
    // opening some of them acts (a serial line raises DTR), and a link may
    // lead anywhere.
    if (search->Kind() != EntryKind::Regular) continue;
    std::string path = config.NetMailDir + name;
    if (ctx.Recreated.count(path) != 0 || batch.Holds(path)) continue;
    if (batch.Add(path)) failures = true;
  }
  if (batch.Commit()) failures = true;
  const bool listing_failed = listed != kNotFound;
  if (listing_failed) to_stderr(ListingFailedLine(io, config.NetMailDir, listed, utf8));

  // A run that has ended is on the disk as a whole: each batch put the
  // names of its rebuilt messages there, and a lock file made now goes
  // too (a journal made now was put on the disk before its first entry
  // counted).
  if (ctx.Changes) io.FlushDir(config.NetMailDir);
  if (lock_made) io.FlushDir(config.HomeDir);
  {
    const std::string failed = io.FailedPath();
    if (const int code = io.TakeIoError(); code != 0) {
      to_stderr(PrintablePath(io.NativePath(failed), utf8) +
                ": cannot put the folder on the disk: " + io.ErrorText(code));
      failures = true;
    }
  }
  if (listing_failed) return end_run(kExitSetUp);
  return end_run(failures ? kExitFailures : kExitOk);
}

}  // namespace gate
