// The road of one message, top to bottom: judged, then journalled and
// rebuilt when it passes, then reported when it passed but was not gated.
#include "gate/ProcessMessage.h"

#include "gate/Classify.h"
#include "gate/FileNames.h"
#include "gate/GateLog.h"
#include "gate/Rewrite.h"
#include "message/Text.h"

namespace gate {
namespace {

std::string PlaceText(const Outcome& outcome, GateContext& ctx) {
  switch (outcome.Place) {
    case MessagePlace::Unchanged: return "message left unchanged";
    case MessagePlace::Gated: return "message gated";
    case MessagePlace::GatedOldVersion:
      return "message gated, but " +
             PrintablePath(ctx.Io.NativePath(ctx.Config.NetMailDir + kScratchName), ctx.Console.Utf8()) +
             " is left over";
    case MessagePlace::GatedOtherInScratch:
    case MessagePlace::GatedOtherSaved: return "";
  }
  return "";
}

std::string LeftText(LeftBecause left) {
  return left == LeftBecause::BeingWritten ? "being written by another program"
                                           : "replaced by another program while being gated";
}

// The line on standard error for a message that passed but was not gated
// as it should be, or "" when all went well.
std::string ReportLine(const Outcome& outcome, const std::string& path, GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  const bool utf8 = ctx.Console.Utf8();
  const std::string name = PrintablePath(io.NativePath(path), utf8);
  if (outcome.Place == MessagePlace::GatedOtherSaved) {
    // The other program's version is a message of its own now.
    return name + ": " + LeftText(outcome.Left) + ", and putting it back failed: " +
           io.ErrorText(outcome.Code) + "; " + name + " holds the message as gated, " +
           PrintablePath(io.NativePath(outcome.SavedAs), utf8) + " the other program's version";
  }
  if (outcome.Place == MessagePlace::GatedOtherInScratch) {
    // Both exchanges were made but the second failed: the person must know
    // which file is which.
    const std::string scratch = PrintablePath(io.NativePath(ctx.Config.NetMailDir + kScratchName), utf8);
    return name + ": " + LeftText(outcome.Left) + ", and putting it back failed: " +
           io.ErrorText(outcome.Code) + "; " + name + " holds the message as gated, " + scratch +
           " the other program's version: move that back by hand before the next run";
  }
  if (outcome.Code != 0) {
    // The file whose operation failed is named when it is not the message.
    const std::string where = outcome.Path.empty() || outcome.Path == path
                                  ? std::string()
                                  : PrintablePath(io.NativePath(outcome.Path), utf8) + ": ";
    return name + ": " + where + io.ErrorText(outcome.Code) + "; " + PlaceText(outcome, ctx);
  }
  if (outcome.Left != LeftBecause::Nothing) return name + ": " + LeftText(outcome.Left) + "; left for the next run";
  return std::string();
}

// The line for a message that could not be judged, or "" when that is no
// failure: a read-only message is the sysop's choice, one gone since the
// listing or too short for a header is no message to gate.
std::string UnjudgedLine(const Judgement& judged, const std::string& path, GateContext& ctx) {
  const bool unread = judged.Reason == LeaveReason::ReadFailed;
  if (!unread && judged.Reason != LeaveReason::NotOpened) return std::string();
  if (judged.Code == kNotFound || judged.Code == kReadOnly || judged.Code == kNotRegularFile)
    return std::string();
  return PrintablePath(ctx.Io.NativePath(path), ctx.Console.Utf8()) +
         (unread ? ": cannot be read: " : ": cannot be opened: ") + ctx.Io.ErrorText(judged.Code) +
         "; left alone";
}

}  // namespace

bool ProcessMessage(GateContext& ctx, const std::string& path) {
  IoErrorLatch& io = ctx.Io;
  File message;
  const Judgement judged = Classify(ctx, path, message);
  Outcome outcome;
  if (judged.Rewrite) {
    outcome = RewriteMessage(ctx, path, message, judged);
  } else {
    // Passed a test but not the other (a ToGate entry whose FromGate test
    // failed): journalled only.
    if (judged.Passed()) static_cast<void>(WriteLogEntries(ctx, judged, &outcome));
    if (message.Handle != kNoHandle) io.Close(message);
  }
  // Whatever failed is taken here, and the message's file released even
  // where a failure skipped its close: the next message starts afresh.
  outcome.Failed(io.Held(), io.FailedPath());
  static_cast<void>(io.TakeIoError());
  io.Release(message);
  const std::string line =
      judged.Passed() ? ReportLine(outcome, path, ctx) : UnjudgedLine(judged, path, ctx);
  if (line.empty()) return false;
  ctx.Console.ErrorLine(line);
  // Left for the next run with nothing failed is no failure.
  return judged.Passed() ? outcome.Code != 0 : true;
}

}  // namespace gate
