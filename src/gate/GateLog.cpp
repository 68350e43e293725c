#include "gate/GateLog.h"

#include "message/Text.h"

namespace gate {

std::string LogDateText(const LocalDateTime& now) {
  return TwoDigits(now.Day) + "/" + TwoDigits(now.Month) + "/" + TwoDigits(now.Year);
}

std::string LogTimeText(const LocalDateTime& now) {
  return " " + TwoDigits(now.Hour) + ":" + TwoDigits(now.Minute);
}

std::string LogEntryText(const MessageJob& job, Direction direction) {
  const std::string stamp = job.DateText + job.TimeText + " ";
  if (direction == Direction::ToGate) {
    return stamp + job.FromName + " To Gate\r\n" +
           "             To: " + job.ToName + " \r\n" +
           "           Subj: " + job.Subject + "\r\n";
  }
  return stamp + job.ToName + " From Gate\r\n" +
         "           From: " + job.FromName + " \r\n" +
         "           Subj: " + job.Subject + "\r\n";
}

bool WriteLogEntries(MessageJob& job, bool to_gate, bool from_gate, GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  if (io.Held() != 0) return false;
  std::string text;
  if (to_gate) text += LogEntryText(job, Direction::ToGate);
  if (from_gate) text += LogEntryText(job, Direction::FromGate);
  const std::string path = job.LogFile.Path;
  io.Open(job.LogFile, path, OpenMode::Append);
  bool made = false;
  if (io.Held() == kNotFound) {
    // Made only if still absent, and never emptied: a journal that
    // appeared meanwhile keeps its entries. A dangling link gets its
    // target made, so the journal may live in a log folder.
    static_cast<void>(io.TakeIoError());
    io.Open(job.LogFile, path, OpenMode::AppendCreate);
    made = true;
  }
  io.Write(job.LogFile, text);
  // The entry is on the disk before the message changes: a power cut can
  // never leave a gated message without its entry.
  io.Flush(job.LogFile);
  io.Close(job.LogFile);
  // A journal made now needs its name on the disk too.
  if (made) io.FlushDir(ctx.Config.HomeDir);
  if (io.Held() == 0) return true;
  if (job.Failure == 0) {
    job.Failure = io.Held();
    job.FailurePath = io.FailedPath();
  }
  return false;
}

}  // namespace gate
