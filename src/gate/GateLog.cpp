#include "gate/GateLog.h"

#include "gate/FileNames.h"
#include "message/Text.h"

namespace gate {

std::string LogDateText(const LocalDateTime& now) {
  return TwoDigits(now.Day) + "/" + TwoDigits(now.Month) + "/" + TwoDigits(now.Year);
}

std::string LogTimeText(const LocalDateTime& now) {
  return " " + TwoDigits(now.Hour) + ":" + TwoDigits(now.Minute);
}

std::string LogEntryText(const Judgement& judged, Direction direction) {
  const std::string stamp = LogDateText(judged.Now) + LogTimeText(judged.Now) + " ";
  if (direction == Direction::ToGate) {
    return stamp + judged.FromName + " To Gate\r\n" +
           "             To: " + judged.ToName + " \r\n" +
           "           Subj: " + judged.Subject + "\r\n";
  }
  return stamp + judged.ToName + " From Gate\r\n" +
         "           From: " + judged.FromName + " \r\n" +
         "           Subj: " + judged.Subject + "\r\n";
}

bool WriteLogEntries(GateContext& ctx, const Judgement& judged, Outcome* outcome) {
  IoErrorLatch& io = ctx.Io;
  if (io.Held() != 0) return false;
  std::string text;
  if (judged.ToGate) text += LogEntryText(judged, Direction::ToGate);
  if (judged.FromGate) text += LogEntryText(judged, Direction::FromGate);
  const std::string path = ctx.Config.HomeDir + kJournalName;
  File log;
  io.Open(log, path, OpenMode::Append);
  bool made = false;
  if (io.Held() == kNotFound) {
    // Made only if still absent, and never emptied: a journal that
    // appeared meanwhile keeps its entries. A dangling link gets its
    // target made, so the journal may live in a log folder.
    static_cast<void>(io.TakeIoError());
    io.Open(log, path, OpenMode::AppendCreate);
    made = true;
  }
  io.Write(log, text);
  // The entry is on the disk before the message changes: a power cut can
  // never leave a gated message without its entry.
  io.Flush(log);
  io.Close(log);
  // A close that a failure skipped.
  io.Release(log);
  // A journal made now needs its name on the disk too.
  if (made) io.FlushDir(ctx.Config.HomeDir);
  if (io.Held() == 0) return true;
  outcome->Failed(io.Held(), io.FailedPath());
  return false;
}

}  // namespace gate
