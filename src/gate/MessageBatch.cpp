// The road of the messages, a batch at a time: each judged, then rebuilt
// when it passes; then the batch's journal entries, the new forms taking
// their names, and a line for each that passed but was not gated.
#include "gate/MessageBatch.h"

#include <algorithm>

#include "gate/BatchNote.h"
#include "gate/Classify.h"
#include "gate/FileNames.h"
#include "gate/GateLog.h"
#include "gate/IoScope.h"
#include "gate/Rewrite.h"
#include "gate/ScratchFile.h"
#include "message/Text.h"

namespace gate {
namespace {

std::string PlaceText(const Outcome& outcome, const std::string& scratch, GateContext& ctx) {
  switch (outcome.Place) {
    case MessagePlace::Unchanged: return "message left unchanged";
    case MessagePlace::Gated: return "message gated";
    case MessagePlace::GatedOldVersion:
      return "message gated, but " + PrintablePath(ctx.Io.NativePath(scratch), ctx.Console.Utf8()) +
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
std::string ReportLine(const Outcome& outcome, const std::string& path, const std::string& scratch,
                       GateContext& ctx) {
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
    const std::string scratch_name = PrintablePath(io.NativePath(scratch), utf8);
    return name + ": " + LeftText(outcome.Left) + ", and putting it back failed: " +
           io.ErrorText(outcome.Code) + "; " + name + " holds the message as gated, " + scratch_name +
           " the other program's version: move that back by hand before the next run";
  }
  if (outcome.Code != 0 && outcome.ScratchNotMade) {
    const size_t cut = scratch.rfind('\\');
    return name + ": " + PrintablePath(io.NativePath(scratch.substr(0, cut + 1)), utf8) +
           ": cannot make the scratch file " + scratch.substr(cut + 1) + " here: " + io.ErrorText(outcome.Code) +
           "; " + PlaceText(outcome, scratch, ctx);
  }
  if (outcome.Code != 0) {
    // The file whose operation failed is named when it is not the message.
    const std::string where = outcome.Path.empty() || outcome.Path == path
                                  ? std::string()
                                  : PrintablePath(io.NativePath(outcome.Path), utf8) + ": ";
    return name + ": " + where + io.ErrorText(outcome.Code) + "; " + PlaceText(outcome, scratch, ctx);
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

MessageBatch::MessageBatch(GateContext& ctx, size_t limit)
    : ctx_(ctx),
      slots_(ctx.ScratchSlots.empty() ? std::vector<size_t>{0} : ctx.ScratchSlots),
      limit_(std::clamp<size_t>(limit, 1, slots_.size())) {
  entries_.reserve(limit_);
}

// A batch cut short (a run that ends early) leaves its messages as found.
MessageBatch::~MessageBatch() {
  for (Entry& entry : entries_) Drop(entry);
}

bool MessageBatch::Holds(const std::string& path) const {
  for (const Entry& entry : entries_)
    if (entry.Path == path) return true;
  return false;
}

void MessageBatch::Drop(Entry& entry) {
  entry.Scratch.reset();
  // Its message is closed now, not at the batch's end.
  entry.Message = File();
  entry.Live = false;
}

bool MessageBatch::Add(const std::string& path) {
  IoErrorLatch& io = ctx_.Io;
  Entry entry;
  entry.Path = path;
  {
    // A failure while judging is the judgement's own: it says why the
    // message is left.
    Outcome judging;
    IoScope scope(io, &judging);
    entry.Judged = Classify(ctx_, path, entry.Message);
  }
  const Judgement& judged = entry.Judged;
  if (!judged.Passed()) {
    entry.Message = File();
    const std::string line = UnjudgedLine(judged, path, ctx_);
    if (line.empty()) return false;
    // The lines keep the scan's order: what is pending goes first. The
    // line itself is a failure line, whatever the commit found.
    static_cast<void>(Commit());
    ctx_.Console.ErrorLine(line);
    return true;
  }
  return Take(std::move(entry));
}

bool MessageBatch::HasRebuilt() const {
  for (const Entry& entry : entries_)
    if (entry.Live && entry.Scratch) return true;
  return false;
}

bool MessageBatch::Take(Entry entry) {
  bool failures = false;
  if (entry.Live && !Build(entry)) {
    // A full disk: what the batch has built is committed, which frees the
    // old versions, and this message is tried again at the head of the next.
    if (ctx_.Io.OutOfSpace(entry.Result.Code) && HasRebuilt()) {
      entry.Result = Outcome();
      failures = Commit();
      if (!Build(entry)) Drop(entry);
    } else {
      Drop(entry);
    }
  }
  entries_.push_back(std::move(entry));
  if (entries_.size() >= limit_ && Commit()) failures = true;
  return failures;
}

bool MessageBatch::Build(Entry& entry) {
  IoErrorLatch& io = ctx_.Io;
  IoScope scope(io, &entry.Result);
  if (!entry.Judged.Rewrite) {
    // Passed a test but not the other (a ToGate entry whose FromGate test
    // failed): journalled only.
    if (entry.Message.Handle != kNoHandle) io.Close(entry.Message);
    return scope.Ok();
  }
  if (stale_note_) {
    io.WriteRunNote(ctx_.Config.HomeDir + kLockName, "", true);
    stale_note_ = !scope.Ok();
  }
  entry.Slot = slots_[entries_.size()];
  entry.Scratch = std::make_unique<ScratchFile>(io, ctx_.Config.NetMailDir + ScratchName(entry.Slot));
  BuildRebuilt(ctx_, entry.Message, entry.Judged, *entry.Scratch, &entry.Result);
  // For the batch's note: which files the exchange will swap.
  if (io.Identity(entry.Message, &entry.JudgedId)) io.Identity(entry.Scratch->Data(), &entry.RebuiltId);
  return scope.Ok() && entry.Result.Left == LeftBecause::Nothing;
}

bool MessageBatch::Commit() {
  SettleAll();
  // Where the journal finds the disk full, the entries of fewer messages
  // may still fit: the later half waits for the next batch, its rebuilt
  // forms discarded to make room, down to one message.
  std::vector<Entry> later;
  for (;;) {
    WriteNote();
    if (AppendEntries() || !PutOffLaterHalf(&later)) break;
  }
  TakeTheNames();
  Outcome folder;
  bool cleared = true;
  if (ctx_.Io.SyncsFileSystems()) {
    // The names and the note's clearing go to the disk in one flush.
    cleared = ClearNote(false);
    folder = FlushFolder();
  } else {
    folder = FlushFolder();
    cleared = ClearNote(true);
  }
  bool failures = Report();
  entries_.clear();
  if (folder.Code != 0) {
    ctx_.Console.ErrorLine(PrintablePath(ctx_.Io.NativePath(folder.Path), ctx_.Console.Utf8()) +
                           ": cannot put the folder on the disk: " + ctx_.Io.ErrorText(folder.Code));
    failures = true;
  }
  if (!cleared) failures = true;
  if (later.empty()) return failures;
  for (Entry& entry : later)
    if (Take(std::move(entry))) failures = true;
  return Commit() || failures;
}

bool MessageBatch::PutOffLaterHalf(std::vector<Entry>* later) {
  size_t live = 0;
  for (const Entry& entry : entries_) live += entry.Live ? 1 : 0;
  if (live < 2) return false;
  // The batch is cut after its first half of the messages still on their
  // way; what follows keeps its order.
  size_t cut = 0;
  for (size_t kept = 0; kept < (live + 1) / 2; ++cut) kept += entries_[cut].Live ? 1 : 0;
  std::vector<Entry> rest;
  for (size_t i = cut; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    entry.Scratch.reset();
    if (entry.Live) entry.Result = Outcome();
    rest.push_back(std::move(entry));
  }
  entries_.resize(cut);
  later->insert(later->begin(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return true;
}

// The rebuilt forms on the disk, each message checked against its judging
// once its form is safe.
void MessageBatch::SettleAll() {
  for (Entry& entry : entries_) {
    if (!entry.Live || !entry.Scratch) continue;
    bool settled = false;
    {
      IoScope scope(ctx_.Io, &entry.Result);
      settled = SettleRebuilt(ctx_, entry.Message, *entry.Scratch, &entry.Result);
    }
    if (!settled) Drop(entry);
  }
}

// The note of the messages about to take their rebuilt forms, on the disk
// before their entries and any exchange. One that cannot be written
// leaves them all as they were.
void MessageBatch::WriteNote() {
  std::vector<NotedMessage> noted;
  const size_t folder = ctx_.Config.NetMailDir.size();
  for (const Entry& entry : entries_)
    if (entry.Live && entry.Scratch) noted.push_back({entry.Slot, entry.Path.substr(folder), entry.RebuiltId, entry.JudgedId});
  if (noted.empty()) return;
  Outcome note;
  {
    IoScope scope(ctx_.Io, &note);
    // Where the file systems are flushed at once, the journal's append does.
    ctx_.Io.WriteRunNote(ctx_.Config.HomeDir + kLockName, NoteText(noted), !ctx_.Io.SyncsFileSystems());
    noted_ = scope.Ok();
  }
  if (noted_) return;
  for (Entry& entry : entries_) {
    if (!entry.Live || !entry.Scratch) continue;
    entry.Result.Failed(note.Code, note.Path);
    Drop(entry);
  }
}

// Once the batch's names are on the disk, its note goes: a batch stopped
// later must not be taken for this one. False when that failed, which has
// been said: no message is rebuilt until it is cleared.
bool MessageBatch::ClearNote(bool flush) {
  if (!noted_) return true;
  noted_ = false;
  Outcome note;
  {
    IoScope scope(ctx_.Io, &note);
    ctx_.Io.WriteRunNote(ctx_.Config.HomeDir + kLockName, "", flush);
    // Flushed with the folder's names, it must reach the disk with them.
    if (!flush) ctx_.Changes = true;
  }
  if (note.Code == 0) return true;
  stale_note_ = true;
  ctx_.Console.ErrorLine(PrintablePath(ctx_.Io.NativePath(note.Path), ctx_.Console.Utf8()) +
                         ": cannot clear the note of the batch just committed: " +
                         ctx_.Io.ErrorText(note.Code) + "; no message is rebuilt until it is");
  return false;
}

// The entries of every message still on its way, in one append: on the
// disk before any message changes. One that fails leaves them all as they
// were. False when it found the disk full and fewer may fit, with the
// messages still on their way.
bool MessageBatch::AppendEntries() {
  std::string& text = ctx_.Text;
  text.clear();
  size_t live = 0;
  for (const Entry& entry : entries_) {
    if (!entry.Live) continue;
    AppendJournalText(entry.Judged, &text);
    ++live;
  }
  if (text.empty()) return true;
  Outcome journal;
  bool written = false;
  {
    IoScope scope(ctx_.Io, &journal);
    written = AppendJournal(ctx_, text);
  }
  if (written) return true;
  if (live > 1 && ctx_.Io.OutOfSpace(journal.Code)) return false;
  for (Entry& entry : entries_) {
    if (!entry.Live) continue;
    entry.Result.Failed(journal.Code, journal.Path);
    Drop(entry);
  }
  return true;
}

void MessageBatch::TakeTheNames() {
  for (Entry& entry : entries_) {
    if (!entry.Live || !entry.Scratch) continue;
    {
      IoScope scope(ctx_.Io, &entry.Result);
      entry.Result = TakeTheName(ctx_, entry.Path, entry.Message, entry.Judged, *entry.Scratch);
    }
    Drop(entry);
  }
}

// The batch's new names on the disk before the next batch begins: a power
// cut then leaves at most one batch of entries without their rebuilt
// messages.
Outcome MessageBatch::FlushFolder() {
  Outcome folder;
  if (!ctx_.Changes) return folder;
  IoScope scope(ctx_.Io, &folder);
  if (ctx_.Io.SyncsFileSystems()) {
    ctx_.Io.SyncFileSystems(ctx_.Config.NetMailDir, ctx_.Config.HomeDir);
  } else {
    ctx_.Io.FlushDir(ctx_.Config.NetMailDir);
  }
  ctx_.Changes = false;
  return folder;
}

// A line for each message that passed but was not gated as it should be,
// in scan order; true when one of them is a failure (left for the next run
// with nothing failed is none).
bool MessageBatch::Report() {
  bool failures = false;
  for (Entry& entry : entries_) {
    Drop(entry);
    const std::string line =
        ReportLine(entry.Result, entry.Path, ctx_.Config.NetMailDir + ScratchName(entry.Slot), ctx_);
    if (line.empty()) continue;
    ctx_.Console.ErrorLine(line);
    failures = failures || entry.Result.Code != 0;
  }
  return failures;
}

}  // namespace gate
