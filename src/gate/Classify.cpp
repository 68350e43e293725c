#include "gate/Classify.h"

#include <algorithm>
#include <cstring>

#include "gate/FileNames.h"
#include "gate/GateLog.h"
#include "gate/Rewrite.h"
#include "message/Kludges.h"
#include "message/MessageHeader.h"
#include "message/Text.h"

namespace gate {
namespace {

// A file shorter than this has no attribute word.
constexpr size_t kAttributeEnd = header::attribute + 2;
// The first read of a message: its header and, mostly, its control lines.
constexpr size_t kHeadRead = 4096;

Verdict Leave(LeaveReason reason, int code = 0) {
  Verdict v;
  v.Reason = reason;
  v.Code = code;
  return v;
}

}  // namespace

const char* ReasonText(LeaveReason reason) {
  switch (reason) {
    case LeaveReason::None: return "passes";
    case LeaveReason::NotOpened: return "cannot be opened for reading and writing";
    case LeaveReason::NotRegularFile: return "not a regular file";
    case LeaveReason::TooShort: return "too short for a message header";
    case LeaveReason::ReadFailed: return "a read failed";
    case LeaveReason::Crash: return "Crash set";
    case LeaveReason::NoUser: return "no user's name matches";
    case LeaveReason::NoIntl: return "no INTL line in the top block";
    case LeaveReason::ToGateOrigin: return "the origin is not the user's address";
    case LeaveReason::ToGateDestination: return "the destination is not the gate's address (ADDRESS)";
    case LeaveReason::FromGateDestination:
      return "the destination is not the gate's FidoNet address (MYFIDOADDRESS)";
    case LeaveReason::FromGateOrigin: return "the origin is not the FidoNet-side gate (FIDOGATE)";
  }
  return "";
}

Verdict Classify(MessageJob& job, const std::string& path, GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  const GateConfig& config = ctx.Config;
  job.Direction = Direction::FromGate;

  io.Open(job.WorkFile, path, OpenMode::ReadWriteNoLink);
  if (const int code = io.TakeIoError(); code != 0) {
    if (code == kNotRegularFile) return Leave(LeaveReason::NotRegularFile, code);
    return Leave(LeaveReason::NotOpened, code);
  }

  // The header and the top of the body in one read; a file that ends
  // before the attribute word is a short read, as the word's own read
  // would be.
  char head[kHeadRead];
  const size_t got = io.ReadSome(job.WorkFile, head, sizeof head);
  if (io.Held() != 0) return Leave(LeaveReason::ReadFailed, io.Held());
  if (got < kAttributeEnd) {
    io.Fail(kShortRead, path);
    return Leave(LeaveReason::TooShort, kShortRead);
  }
  MessageHeader header;
  std::memcpy(header.Bytes, head, std::min(got, kHeaderSize));
  job.Head.assign(head, got);
  if (header.Word(header::attribute) & attr::Crash) return Leave(LeaveReason::Crash);

  job.FromName = TrimBlanks(FieldText(header.Bytes + header::fromUserName, header::kNameSize));
  job.ToName = TrimBlanks(FieldText(header.Bytes + header::toUserName, header::kNameSize));
  const std::string from_key = NameKey(job.FromName);
  const std::string to_key = NameKey(job.ToName);

  // The first user in list order whose name matches either name.
  uint32_t by_from = FindUser(ctx.Users, from_key);
  uint32_t by_to = FindUser(ctx.Users, to_key);
  uint32_t n = (by_from == 0 || (by_to != 0 && by_to < by_from)) ? by_to : by_from;
  if (n == 0) return Leave(LeaveReason::NoUser);
  job.MatchedUser = GetUser(ctx.Users, n);
  job.UserAddress = job.MatchedUser.Address;
  const std::string user_key = NameKey(job.MatchedUser.Name);

  job.Subject = TrimBlanks(FieldText(header.Bytes + header::subject, header::kSubjectSize));

  const std::string_view body_head =
      got > kHeaderSize ? std::string_view(head + kHeaderSize, got - kHeaderSize) : std::string_view();
  const bool intl = ScanKludges(job, io, body_head);
  // A read that failed during the scan leaves the judging unsound; its code
  // must not reach the journal's open check either, where a 2 would read
  // as a missing journal.
  if (io.Held() != 0) return Leave(LeaveReason::ReadFailed, io.Held());
  if (!intl) return Leave(LeaveReason::NoIntl);

  const LocalDateTime now = ctx.Clock.Now();
  job.DateText = LogDateText(now);
  job.TimeText = LogTimeText(now);
  job.LogFile.Path = config.HomeDir + kJournalName;

  Verdict v;
  if (from_key == user_key) {
    if (!Matches(job.KludgeOrig, job.UserAddress)) return Leave(LeaveReason::ToGateOrigin);
    if (!Matches(job.KludgeDest, config.OwnAddress)) return Leave(LeaveReason::ToGateDestination);
    v.ToGate = true;
    job.Direction = Direction::ToGate;
    BuildKludges(job, config.FidoGateAddress, config.MyFidoAddress);
  }
  if (to_key == user_key) {
    // A ToGate entry already decided on stands, but the message is left.
    if (!Matches(job.KludgeDest, config.MyFidoAddress)) {
      v.Reason = LeaveReason::FromGateDestination;
      return v;
    }
    if (!Matches(job.KludgeOrig, config.FidoGateAddress)) {
      v.Reason = LeaveReason::FromGateOrigin;
      return v;
    }
    v.FromGate = true;
    BuildKludges(job, job.UserAddress, config.OwnAddress);
  }
  v.Rewrite = true;
  // Judged again with its new addresses, the rebuilt message gets an entry
  // only if its first test passes once more.
  const ReadAddress dest = job.NewDest, orig = job.NewOrig;
  job.PassesAgain = from_key == user_key ? Matches(orig, job.UserAddress) && Matches(dest, config.OwnAddress)
                                         : Matches(dest, config.MyFidoAddress) &&
                                               Matches(orig, config.FidoGateAddress);
  return v;
}

namespace {

std::string PlaceText(const MessageJob& job, GateContext& ctx) {
  switch (job.Place) {
    case MessagePlace::Unchanged: return "message left unchanged";
    case MessagePlace::Gated: return "message gated";
    case MessagePlace::GatedOldVersion:
      return "message gated, but " +
             PrintablePath(ctx.Io.NativePath(ctx.Config.HomeDir + kScratchName), ctx.Console.Utf8()) +
             " is left over";
    case MessagePlace::GatedOtherInScratch: return "";
  }
  return "";
}

std::string LeftText(LeftBecause left) {
  return left == LeftBecause::BeingWritten ? "being written by another program"
                                           : "replaced by another program while being gated";
}

}  // namespace

void ProcessMessage(GateContext& ctx, const std::string& path) {
  IoErrorLatch& io = ctx.Io;
  MessageJob job;
  const Verdict verdict = Classify(job, path, ctx);
  job.Passed = verdict.ToGate || verdict.FromGate;
  if (verdict.Rewrite) {
    RewriteMessage(job, verdict.ToGate, verdict.FromGate, path, ctx);
  } else {
    if (job.Passed) static_cast<void>(WriteLogEntries(job, verdict.ToGate, verdict.FromGate, ctx));
    if (job.WorkFile.Handle != kNoHandle) io.Close(job.WorkFile);
  }
  // A close that the latch skipped, and any file a failure left open, is
  // released here; the next message starts with an empty latch.
  if (job.Failure == 0) job.FailurePath = io.FailedPath();
  const int code = io.TakeIoError();
  io.Release(job.WorkFile);
  io.Release(job.OutFile);
  io.Release(job.LogFile);
  if (job.Failure == 0) job.Failure = code;
  if (!job.Passed) return;
  const bool utf8 = ctx.Console.Utf8();
  const std::string name = PrintablePath(io.NativePath(path), utf8);
  if (job.Place == MessagePlace::GatedOtherInScratch) {
    // Both exchanges were made but the second failed: the person must know
    // which file is which.
    const std::string scratch = PrintablePath(io.NativePath(ctx.Config.HomeDir + kScratchName), utf8);
    ctx.Console.ErrorLine(name + ": " + LeftText(job.Left) + ", and putting it back failed: " +
                          io.ErrorText(job.Failure) + "; " + name +
                          " holds the message as gated, " + scratch +
                          " the other program's version: move that back by hand before the "
                          "next run");
  } else if (job.Failure != 0) {
    // The file whose operation failed is named when it is not the message.
    const std::string where = job.FailurePath.empty() || job.FailurePath == path
                                  ? std::string()
                                  : PrintablePath(io.NativePath(job.FailurePath), utf8) + ": ";
    ctx.Console.ErrorLine(name + ": " + where + io.ErrorText(job.Failure) + "; " +
                          PlaceText(job, ctx));
  } else if (job.Left != LeftBecause::Nothing) {
    ctx.Console.ErrorLine(name + ": " + LeftText(job.Left) + "; left for the next run");
  }
}

}  // namespace gate
