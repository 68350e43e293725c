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

void WriteLogEntry(MessageJob& job, Direction direction, GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  const std::string path = job.LogFile.Path;
  io.Open(job.LogFile, path, OpenMode::Append);
  const std::string failed = io.FailedPath();
  const int code = io.TakeIoError();
  if (code == kNotFound) {
    // Made only if still absent, and never emptied: a journal that
    // appeared meanwhile keeps its entries. A dangling link gets its
    // target made, so the journal may live in a log folder.
    io.Open(job.LogFile, path, OpenMode::AppendCreate);
  } else if (code != 0 && job.Failure == 0) {
    // The code is dropped from the latch, and the write below then fails on
    // the unopened log; the report names the real cause.
    job.Failure = code;
    job.FailurePath = failed;
  }
  io.Write(job.LogFile, LogEntryText(job, direction));
  io.Close(job.LogFile);
}

}  // namespace gate
