#include "gate/GateLog.h"

#include <algorithm>
#include <string>

#include "gate/FileNames.h"
#include "message/Text.h"

namespace gate {

namespace {

// The line's start: "dd/mm/yyyy hh:mm ".
void AppendStamp(const LocalDateTime& now, std::string* out) {
  AppendTwoDigits(now.Day, out);
  *out += '/';
  AppendTwoDigits(now.Month, out);
  *out += '/';
  AppendTwoDigits(now.Year, out);
  *out += ' ';
  AppendTwoDigits(now.Hour, out);
  *out += ':';
  AppendTwoDigits(now.Minute, out);
  *out += ' ';
}

// Ends the line begun at `start` of *out (its head already there): `field`
// as the journal keeps it, cut at 255 characters but never inside an
// escape, then `tail` and the line's end. A byte below 0x20 and DEL are
// written \xHH, so that no CR or LF from a message can end a line or forge
// an entry; bytes from 0x80 on stay as they are.
void EndJournalLine(size_t start, const std::string& field, const char* tail, std::string* out) {
  for (const char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = c >= 0x20 && c != 0x7F;
    if (out->size() - start + (plain ? 1 : 4) > kMaxText) break;
    if (plain) {
      *out += ch;
    } else {
      AppendHexEscape(c, out);
    }
  }
  *out += tail;
  if (out->size() - start > kMaxText) out->resize(start + kMaxText);
  *out += "\r\n";
}

// The three lines (each ended by CR LF) of the journal entry for `direction`.
void AppendEntry(const Judgement& judged, Direction direction, std::string* out) {
  const bool to_gate = direction == Direction::ToGate;
  size_t start = out->size();
  AppendStamp(judged.Now, out);
  EndJournalLine(start, to_gate ? judged.FromName : judged.ToName, to_gate ? " To Gate" : " From Gate", out);
  start = out->size();
  *out += to_gate ? "             To: " : "           From: ";
  EndJournalLine(start, to_gate ? judged.ToName : judged.FromName, " ", out);
  start = out->size();
  *out += "           Subj: ";
  EndJournalLine(start, judged.Subject, "", out);
}

}  // namespace

void AppendJournalText(const Judgement& judged, std::string* text) {
  if (judged.ToGate) AppendEntry(judged, Direction::ToGate, text);
  if (judged.FromGate) AppendEntry(judged, Direction::FromGate, text);
}

namespace {

// Cuts the journal back to `size` after an append that failed, so that no
// torn or doubled entry stays; the append's failure stays in the latch.
// When the cut fails too, the entries of messages left unchanged may stay:
// said, as the failure of the cut, on standard error.
void CutBack(GateContext& ctx, File& log, const std::string& path, int64_t size, const std::string& text) {
  IoErrorLatch& io = ctx.Io;
  SetAside append_failure(io);
  // The handle may have gone with a close that failed: opened again.
  if (log.Handle == kNoHandle) io.Open(log, path, OpenMode::Append);
  io.Truncate(log, size);
  io.Flush(log);
  io.Close(log);
  std::string where;
  const int code = append_failure.TakeAttempt(&where);
  if (code == 0) return;
  // Every entry is three lines, none of which holds a line end of its own.
  const auto entries = std::count(text.begin(), text.end(), '\n') / 3;
  ctx.Console.ErrorLine(PrintablePath(io.NativePath(path), ctx.Console.Utf8()) +
                        ": cannot cut the journal back after a failed append: " + io.ErrorText(code) +
                        "; up to " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
                        " may stay in it for messages left unchanged");
}

}  // namespace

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
  const bool at_once = io.SyncsFileSystems();
  if (at_once) {
    io.Close(log);
    io.SyncFileSystems(ctx.Config.NetMailDir, ctx.Config.HomeDir);
  } else {
    io.Flush(log);
    io.Close(log);
  }
  // A close that a failure skipped is left to the end of `log`.
  if (io.Held() != 0) CutBack(ctx, log, path, before, text);
  // A journal made now needs its name on the disk too.
  if (made && !at_once) io.FlushDir(ctx.Config.HomeDir);
  return io.Held() == 0;
}

}  // namespace gate
