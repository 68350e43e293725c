#include "gate/Classify.h"

#include <algorithm>
#include <cstring>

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

// Runs the classification and, for a passing message, the journal and the
// rewrite. False means: leave the message alone.
bool Classify(MessageJob& job, const std::string& path, GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  const GateConfig& config = ctx.Config;
  job.Direction = Direction::FromGate;

  io.Open(job.WorkFile, path, OpenMode::ReadWrite);
  if (io.TakeIoError() != 0) return false;

  // The header and the top of the body in one read; a file that ends
  // before the attribute word is a short read, as the word's own read
  // would be.
  char head[kHeadRead];
  const size_t got = io.ReadSome(job.WorkFile, head, sizeof head);
  if (got < kAttributeEnd) io.Fail(kShortRead);
  MessageHeader header;
  std::memcpy(header.Bytes, head, std::min(got, kHeaderSize));
  if (io.Held() != 0) return false;
  job.Head.assign(head, got);
  if (header.Word(header::attribute) & attr::Crash) return false;

  job.FromName = TrimBlanks(FieldText(header.Bytes + header::fromUserName, header::kNameSize));
  job.ToName = TrimBlanks(FieldText(header.Bytes + header::toUserName, header::kNameSize));
  const std::string from_key = NameKey(job.FromName);
  const std::string to_key = NameKey(job.ToName);

  // The first user in list order whose name matches either name.
  uint32_t by_from = FindUser(ctx.Users, from_key);
  uint32_t by_to = FindUser(ctx.Users, to_key);
  uint32_t n = (by_from == 0 || (by_to != 0 && by_to < by_from)) ? by_to : by_from;
  if (n == 0) return false;
  job.MatchedUser = GetUser(ctx.Users, n);
  job.UserAddress = job.MatchedUser.Address;
  const std::string user_key = NameKey(job.MatchedUser.Name);

  job.Subject = TrimBlanks(FieldText(header.Bytes + header::subject, header::kSubjectSize));

  const std::string_view body_head =
      got > kHeaderSize ? std::string_view(head + kHeaderSize, got - kHeaderSize) : std::string_view();
  // A read that failed during the scan leaves the judging unsound; its code
  // must not reach the journal's open check either, where a 2 would read
  // as a missing journal.
  if (!ScanKludges(job, io, body_head) || io.Held() != 0) return false;

  const LocalDateTime now = ctx.Clock.Now();
  job.DateText = LogDateText(now);
  job.TimeText = LogTimeText(now);
  job.LogFile.Path = config.HomeDir + "gate.log";

  if (from_key == user_key) {
    if (!Matches(job.KludgeOrig, job.UserAddress) || !Matches(job.KludgeDest, config.OwnAddress))
      return false;
    job.Passed = true;
    WriteLogEntry(job, Direction::ToGate, ctx);
    job.Direction = Direction::ToGate;
    BuildKludges(job, config.FidoGateAddress, config.MyFidoAddress);
  }
  if (to_key == user_key) {
    if (!Matches(job.KludgeDest, config.MyFidoAddress) ||
        !Matches(job.KludgeOrig, config.FidoGateAddress))
      return false;
    job.Passed = true;
    WriteLogEntry(job, Direction::FromGate, ctx);
    BuildKludges(job, job.UserAddress, config.OwnAddress);
  }
  RewriteMessage(job, path, ctx);
  return true;
}

std::string PlaceText(const MessageJob& job, GateContext& ctx) {
  const std::string work = ctx.Io.NativePath(ctx.Config.HomeDir + "gate.tmp");
  switch (job.Place) {
    case MessagePlace::Unchanged: return "message left unchanged";
    case MessagePlace::WorkCopy: return "message kept whole in " + work;
    case MessagePlace::Gated: return "message gated";
    case MessagePlace::GatedWorkCopy: return "message gated, but " + work + " is left over";
  }
  return "";
}

}  // namespace

void ProcessMessage(GateContext& ctx, const std::string& path) {
  IoErrorLatch& io = ctx.Io;
  MessageJob job;
  if (!Classify(job, path, ctx) && job.WorkFile.Handle != kNoHandle) io.Close(job.WorkFile);
  // A close that the latch skipped, and any file a failure left open, is
  // released here; the next message starts with an empty latch.
  if (job.Failure == 0) job.FailurePath = io.FailedPath();
  const int code = io.TakeIoError();
  io.Release(job.WorkFile);
  io.Release(job.OutFile);
  io.Release(job.LogFile);
  if (job.Failure == 0) job.Failure = code;
  if (!job.Passed) return;
  const std::string name = io.NativePath(path);
  if (job.Failure != 0) {
    // The file whose operation failed is named when it is not the message.
    const std::string where = job.FailurePath.empty() || job.FailurePath == path
                                  ? std::string()
                                  : io.NativePath(job.FailurePath) + ": ";
    ctx.Console.ErrorLine(name + ": " + where + io.ErrorText(job.Failure) + "; " +
                          PlaceText(job, ctx));
  } else if (job.Replaced) {
    ctx.Console.ErrorLine(name + ": replaced by another program while being gated; left for "
                                 "the next run");
  }
}

}  // namespace gate
