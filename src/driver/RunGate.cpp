#include "driver/RunGate.h"

#include "driver/CommandLine.h"
#include "driver/Config.h"
#include "driver/ExitCodes.h"
#include "driver/RunLimits.h"
#include "driver/SetUpLines.h"
#include "driver/Users.h"
#include "gate/BatchNote.h"
#include "gate/MessageBatch.h"
#include "gate/Rewrite.h"
#include "gate/FileNames.h"
#include "gate/GateContext.h"
#include "gate/OldWorkCopy.h"
#include "gate/ProgramName.h"
#include "message/Text.h"

namespace gate {
namespace {

// What the steps of one run share.
struct Run {
  Platform& P;
  IoErrorLatch& Io;
  GateConfig& Config;
  bool Utf8;
  void Say(const std::string& line) { P.Console.ErrorLine(line); }
};

// Reads gate.cfg; false when the run ends here, with 5.
bool ReadConfig(Run& run) {
  FileReport report;
  report.Problem = [&](const std::string& line) { run.Say(line); };
  report.Utf8 = run.Utf8;
  const bool complete = LoadConfig(run.Config, run.Io, run.P.Console, &report);
  if (report.Unreadable)
    for (const std::string& line : OtherCaseLines(run.P.Files, run.Io, run.Config.HomeDir, kConfigName, run.Utf8))
      run.Say(line);
  return complete;
}

// Root never runs the gate in another user's node: that user could turn
// the node's files against root (a journal link, a lock in the way). 0, or
// 77 once it has said so.
int ForeignNode(Run& run) {
  if (!run.P.Files.Superuser()) return 0;
  for (const std::string* dir : {&run.Config.HomeDir, &run.Config.NetMailDir}) {
    Ownership owner;
    if (run.P.Files.OwnerOf(*dir, &owner) != 0 || owner.Owner == 0) continue;
    run.Say(ForeignNodeLine(run.Io, *dir, owner, run.P.ProgramPath, run.Utf8));
    return kExitNoPermission;
  }
  return 0;
}

// The journal is the gate's own: one that another user made first would
// fail every message, or take the entries; false once that is said. One
// that others may write is said, and used.
bool JournalIsTheGates(Run& run) {
  const std::string path = run.Config.HomeDir + kJournalName;
  Ownership owner;
  if (run.P.Files.OwnerOf(path, &owner) != 0) return true;
  if (!owner.Mine && !owner.FolderOwners) {
    run.Say(ForeignFileLine(run.Io, path, owner, run.Utf8));
    return false;
  }
  if (owner.Regular && (owner.Mode & 022) != 0) run.Say(OpenJournalLine(run.Io, path, owner, run.Utf8));
  return true;
}

// Waits, for a bounded time, until this run alone holds the home folder:
// 0, or the exit code of a run that ends here (75: another run held it all
// that time; 78: the lock cannot be had at all).
int TakeRunLock(Run& run, bool* made) {
  Platform& platform = run.P;
  const std::string& home = run.Config.HomeDir;
  const int64_t start = platform.Clock.SteadyMs();
  const std::string folder = FolderText(run.Io, home, run.Utf8);
  const std::string lock = home + kLockName;
  bool noted = false;
  for (;;) {
    const int code = platform.Files.LockRun(lock, made);
    if (code == 0) return 0;
    if (code == kForeignOwner) {
      Ownership owner;
      if (platform.Files.OwnerOf(lock, &owner) == 0) {
        run.Say(ForeignFileLine(run.Io, lock, owner, run.Utf8));
        return kExitSetUp;
      }
    }
    if (code != kLockHeld) {
      // Without the lock two runs could judge one message: none is touched.
      run.Say(PrintablePath(run.Io.NativePath(lock), run.Utf8) + ": cannot take the run lock: " +
              run.Io.ErrorText(code) + "; no message touched");
      return kExitSetUp;
    }
    const int64_t waited = platform.Clock.SteadyMs() - start;
    if (waited >= kLockGiveUpMs) {
      run.Say(folder + ": another run of the gate has held this folder for " +
              std::to_string(kLockGiveUpMs / 60000) + " minutes; no message touched, try again later");
      return kExitTryLater;
    }
    if (waited >= kLockNoteMs && !noted) {
      run.Say(folder + ": another run of the gate holds this folder; waiting for it");
      noted = true;
    }
    platform.Clock.SleepMs(kLockPollMs);
  }
}

// Reads gate.usr; false when the list is not whole, and no message can be
// judged as it should be.
bool ReadUsers(Run& run, UserList& users) {
  UsersReport report;
  report.Problem = [&](const std::string& line) { run.Say(line); };
  report.Utf8 = run.Utf8;
  LoadUsers(users, run.Io, run.Config.HomeDir, &report);
  static_cast<void>(run.Io.TakeIoError());
  if (report.Unreadable)
    for (const std::string& line : OtherCaseLines(run.P.Files, run.Io, run.Config.HomeDir, kUsersName, run.Utf8))
      run.Say(line);
  return !report.Unreadable && !report.ReadFailed;
}

// Holds both folders for the run, so that every name in them is found
// from the folder itself and a folder renamed meanwhile is not followed
// (should one not be had, its names are found by their paths); says a
// working copy of an earlier version; returns the search of the netmail
// folder, or null once it has said why there is none.
std::unique_ptr<DirectorySearch> OpenFolders(Run& run) {
  static_cast<void>(run.P.Files.HoldFolder(run.Config.HomeDir));
  static_cast<void>(run.P.Files.HoldFolder(run.Config.NetMailDir));
  if (const std::string line = OldWorkCopyLine(run.Io, run.Config.HomeDir, run.Utf8); !line.empty())
    run.Say(line);
  std::unique_ptr<DirectorySearch> search = run.P.Files.Search(run.Config.NetMailDir + "*.MSG");
  if (const int code = search->Error(); code != 0) {
    run.Say(SearchFailedLine(run.Io, run.Config.NetMailDir, code, run.Utf8));
    return nullptr;
  }
  return search;
}

// The scan through batches; true when a message got a failure line. *listed
// is kNotFound at the listing's end, or the code of a listing that failed.
bool ScanMessages(GateContext& ctx, DirectorySearch& search, size_t batch_limit, int* listed) {
  bool failures = false;
  std::string name;
  MessageBatch batch(ctx, batch_limit);
  while ((*listed = search.Next(&name)) == 0) {
    // A link, FIFO, device or folder named like a message is never opened:
    // opening some of them acts (a serial line raises DTR), and a link may
    // lead anywhere.
    if (search.Kind() != EntryKind::Regular) continue;
    std::string path = ctx.Config.NetMailDir + name;
    if (ctx.Recreated.count(path) != 0 || batch.Holds(path)) continue;
    if (batch.Add(path)) failures = true;
  }
  return batch.Commit() || failures;
}

// A lock file made by this run goes on the disk before the run relies on
// it, as a batch's note in it must outlast a power cut (a journal made now
// is put there before its first entry counts); true when that failed,
// which has been said.
bool FlushHome(Run& run) {
  IoErrorLatch& io = run.Io;
  io.FlushDir(run.Config.HomeDir);
  const std::string failed = io.FailedPath();
  const int code = io.TakeIoError();
  if (code == 0) return false;
  run.Say(PrintablePath(io.NativePath(failed), run.Utf8) + ": cannot put the folder on the disk: " +
          io.ErrorText(code));
  return true;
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
  config.HomeDir = HomeOfProgram(platform.ProgramPath);
  IoErrorLatch io(platform.Files);
  Run run{platform, io, config, platform.Console.Utf8()};
  if (!ReadConfig(run)) return kExitConfig;
  if (const int refused = ForeignNode(run); refused != 0) return refused;

  // One run at a time per home folder: a second run waits here for the
  // first to end, so that no message is judged by both; but not for ever,
  // behind a run that hangs.
  bool lock_made = false;
  if (const int ended = TakeRunLock(run, &lock_made); ended != 0) return ended;
  // The run's end from here on: the lock released, the closing line.
  auto end_run = [&](int code) {
    platform.Files.UnlockRun();
    platform.Console.WriteLine(kProgramName);
    return code;
  };

  // A failure in one phase must not make the next one skip its files: a
  // code left by gate.cfg or gate.usr is dropped.
  static_cast<void>(io.TakeIoError());
  if (!JournalIsTheGates(run)) return end_run(kExitSetUp);
  bool failures = lock_made && FlushHome(run);
  UserList users;
  const bool users_whole = ReadUsers(run, users);
  // The folders are looked at even so, so that the sysop learns of every
  // problem of the set-up in one run.
  std::unique_ptr<DirectorySearch> search = OpenFolders(run);
  if (!users_whole || !search) return end_run(kExitSetUp);

  GateContext ctx{config, users, io, platform.Clock, platform.Console};
  ctx.ScratchSlots = SettleScratchNames(ctx);
  int listed = 0;
  if (ScanMessages(ctx, *search, platform.BatchLimit, &listed)) failures = true;
  // Each batch put the names of its rebuilt messages on the disk.
  if (listed != kNotFound) {
    run.Say(ListingFailedLine(io, config.NetMailDir, listed, run.Utf8));
    return end_run(kExitSetUp);
  }
  return end_run(failures ? kExitFailures : kExitOk);
}

}  // namespace gate
