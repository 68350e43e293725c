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

namespace {

// `head`, then `field` as the journal keeps it, cut at 255 characters but
// never inside an escape, then `tail` and the line's end. A byte below 0x20
// and DEL are written \xHH, so that no CR or LF from a message can end a
// line or forge an entry; bytes from 0x80 on stay as they are.
std::string JournalLine(const std::string& head, const std::string& field, const char* tail) {
  static const char kHex[] = "0123456789abcdef";
  std::string line = head;
  for (const char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = c >= 0x20 && c != 0x7F;
    if (line.size() + (plain ? 1 : 4) > kMaxText) break;
    if (plain) {
      line += ch;
    } else {
      line += "\\x";
      line += kHex[c >> 4];
      line += kHex[c & 15];
    }
  }
  line += tail;
  return CutText(line) + "\r\n";
}

}  // namespace

std::string LogEntryText(const Judgement& judged, Direction direction) {
  const std::string stamp = LogDateText(judged.Now) + LogTimeText(judged.Now) + " ";
  if (direction == Direction::ToGate) {
    return JournalLine(stamp, judged.FromName, " To Gate") +
           JournalLine("             To: ", judged.ToName, " ") +
           JournalLine("           Subj: ", judged.Subject, "");
  }
  return JournalLine(stamp, judged.ToName, " From Gate") +
         JournalLine("           From: ", judged.FromName, " ") +
         JournalLine("           Subj: ", judged.Subject, "");
}

namespace {

// Cuts the journal back to `size` after an append that failed, so that no
// torn or doubled entry stays; the failure stays in the latch.
void CutBack(IoErrorLatch& io, File& log, const std::string& path, int64_t size) {
  const std::string failed = io.FailedPath();
  const int code = io.TakeIoError();
  // The handle may have gone with a close that failed: opened again.
  if (log.Handle == kNoHandle) io.Open(log, path, OpenMode::Append);
  io.Truncate(log, size);
  io.Flush(log);
  io.Close(log);
  // What the cut itself met is no news beside the failure that called for it.
  static_cast<void>(io.TakeIoError());
  io.Fail(code, failed);
}

}  // namespace

std::string JournalText(const Judgement& judged) {
  std::string text;
  if (judged.ToGate) text += LogEntryText(judged, Direction::ToGate);
  if (judged.FromGate) text += LogEntryText(judged, Direction::FromGate);
  return text;
}

bool AppendJournal(GateContext& ctx, const std::string& text) {
  IoErrorLatch& io = ctx.Io;
  const std::string path = ctx.Config.HomeDir + kJournalName;
  File log;
  io.Open(log, path, OpenMode::Append);
  bool made = false;
  if (io.Held() == kNotFound) {
    // Made only if still absent, never through a link, and never emptied:
    // a journal that appeared meanwhile keeps its entries.
    static_cast<void>(io.TakeIoError());
    io.Open(log, path, OpenMode::AppendCreate);
    made = true;
  }
  // Nothing to cut back in a journal that was not opened.
  if (log.Handle == kNoHandle) return false;
  const int64_t before = io.Size(log);
  io.Write(log, text);
  // The entries are on the disk before any message changes: a power cut can
  // never leave a gated message without its entry.
  io.Flush(log);
  io.Close(log);
  // A close that a failure skipped is left to the end of `log`.
  if (io.Held() != 0) CutBack(io, log, path, before);
  // A journal made now needs its name on the disk too.
  if (made) io.FlushDir(ctx.Config.HomeDir);
  return io.Held() == 0;
}

}  // namespace gate
