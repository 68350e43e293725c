#include "gate/Rewrite.h"

#include <algorithm>
#include <cstring>

#include "gate/FileNames.h"
#include "gate/GateLog.h"
#include "gate/MessageWriter.h"
#include "gate/ScratchFile.h"
#include "gate/ProgramName.h"
#include "gate/ReadPieces.h"
#include "message/Kludges.h"
#include "message/MessageHeader.h"
#include "message/Text.h"

namespace gate {

void AppendViaText(const std::string& address_text, const LocalDateTime& now, std::string* out) {
  // Three pieces: the keyword, the address as written in gate.cfg, and the
  // rest as one line with its CR, the two cut together to 255 characters.
  *out += "\x01Via ";
  out->append(address_text, 0, kMaxText);
  const size_t rest = out->size();
  *out += ' ';
  for (uint16_t part : {now.Year, now.Month, now.Day}) AppendTwoDigits(part, out);
  *out += '.';
  for (uint16_t part : {now.Hour, now.Minute, now.Second}) AppendTwoDigits(part, out);
  *out += ' ';
  *out += kProgramName;
  *out += '\r';
  if (out->size() - rest > kMaxText) out->resize(rest + kMaxText);
}

uint16_t RewrittenAttribute(uint16_t attribute) {
  return static_cast<uint16_t>((attribute | attr::KillSent | attr::InTransit | attr::Local) &
                               ~attr::Sent);
}

namespace {

// The judged header with its new addresses and bits, then the new
// addressing lines.
std::string NewHead(const Judgement& judged) {
  MessageHeader header;
  std::memcpy(header.Bytes, judged.Head.data(), kHeaderSize);
  const NewKludges& lines = judged.New;
  header.SetWord(header::destNet, lines.Dest.Net);
  header.SetWord(header::destNode, lines.Dest.Node);
  header.SetWord(header::origNode, lines.Orig.Node);
  header.SetWord(header::origNet, lines.Orig.Net);
  header.SetWord(header::attribute, RewrittenAttribute(header.Word(header::attribute)));
  // Words a tosser filled must not go stale: a reader that trusts them
  // would route by the old addresses.
  if (HasZoneWords(header)) {
    header.SetWord(header::destZone, lines.Dest.Zone);
    header.SetWord(header::origZone, lines.Orig.Zone);
    header.SetWord(header::destPoint, lines.Dest.Point);
    header.SetWord(header::origPoint, lines.Orig.Point);
  }
  std::string head(reinterpret_cast<const char*>(header.Bytes), kHeaderSize);
  head += LineText(lines.IntlLine);
  if (!lines.FmptLine.empty()) head += LineText(lines.FmptLine);
  if (!lines.ToptLine.empty()) head += LineText(lines.ToptLine);
  return head;
}

// Copies the judged message into the scratch file as its rebuilt form: the
// top block through the filter and the buffer, a piece at a time, and the
// rest of the body inside the system. Memory stays the same whatever the
// lines.
void BuildMessage(GateContext& ctx, File& message, const Judgement& judged, File& out) {
  IoErrorLatch& io = ctx.Io;
  const int64_t size = io.Size(message);
  MessageWriter writer(io, message, judged.Head, out);
  writer.Put(NewHead(judged));
  AddressingFilter filter;
  std::string kept;
  int64_t kept_count = 0;
  auto put_kept = [&] {
    writer.Put(kept);
    kept_count += static_cast<int64_t>(kept.size());
    kept.clear();
  };
  auto take = [&](std::string_view bytes) {
    static_cast<void>(filter.Feed(bytes, &kept));
    put_kept();
  };
  const std::string_view head(judged.Head);
  const int64_t at = std::min<int64_t>(static_cast<int64_t>(head.size()), size);
  if (at > static_cast<int64_t>(kHeaderSize))
    take(head.substr(kHeaderSize, static_cast<size_t>(at) - kHeaderSize));
  if (!filter.Ended() && at < size) {
    io.Seek(message, at);
    ReadInPieces(io, message, size, [&](std::string_view piece) {
      take(piece);
      return !filter.Ended();
    });
  }
  filter.Finish(&kept);
  put_kept();
  const int64_t rest = std::min<int64_t>(kHeaderSize + filter.KeptFrom(), size);
  writer.CopySpan(rest, size);
  kept_count += size - rest;
  // The Via line takes the place of the terminating NUL; a body that ends
  // in anything else keeps that byte, and the Via line follows it.
  if (kept_count > 0 && writer.Last() == 0) writer.DropLast();
  const std::string& address = judged.Direction == Direction::ToGate
                                   ? ctx.Config.MyFidoAddressText
                                   : ctx.Config.OwnAddressText;
  std::string& tail = ctx.Text;
  tail.clear();
  AppendViaText(address, judged.Now, &tail);
  tail += '\0';
  writer.Put(tail);
  writer.Finish();
}

Outcome Gated(GateContext& ctx, const std::string& path, const Judgement& judged) {
  // Only a message that would pass again needs to be known, so that the
  // scan meeting its new name does not gate it twice; memory stays flat
  // however many messages a run gates.
  if (judged.PassesAgain) ctx.Recreated.insert(path);
  Outcome done;
  done.Place = MessagePlace::Gated;
  return done;
}

// The next free message number of the folder: one more than the highest N
// of an N.MSG there, and at least `at_least`.
uint64_t NextMessageNumber(IoErrorLatch& io, const std::string& dir, uint64_t at_least) {
  uint64_t highest = 0;
  std::unique_ptr<DirectorySearch> search = io.Search(dir + "*.MSG");
  std::string name;
  while (search->Next(&name) == 0) {
    const size_t digits = name.size() - 4;  // the pattern leaves ".MSG" in any case
    if (digits == 0 || digits > 9) continue;
    uint64_t n = 0;
    size_t i = 0;
    while (i < digits && name[i] >= '0' && name[i] <= '9') n = n * 10 + static_cast<uint64_t>(name[i++] - '0');
    if (i == digits) highest = std::max(highest, n);
  }
  return std::max(highest + 1, at_least);
}

// After a swap back that failed, the scratch name holds another program's
// version of the message: it goes to a new message name. True when it is
// there.
bool SaveOtherVersion(GateContext& ctx, ScratchFile& scratch, Outcome* outcome) {
  const std::string name = SaveAsNewMessage(ctx, scratch.Path());
  static_cast<void>(ctx.Io.TakeIoError());
  if (name.empty()) return false;
  outcome->Place = MessagePlace::GatedOtherSaved;
  outcome->SavedAs = name;
  ctx.Changes = true;
  return true;
}

// Where the system cannot swap two names: the message is checked by its
// name, then the scratch file is renamed over it.
Outcome ReplaceByName(GateContext& ctx, const std::string& path, File& message,
                      const Judgement& judged, ScratchFile& scratch) {
  IoErrorLatch& io = ctx.Io;
  Outcome outcome;
  // Both questions answer "leave it" when they fail too; the stage's scope
  // then notes the failure, which the report names before any reason.
  if (!io.SameFile(message, path)) {
    outcome.Left = LeftBecause::Replaced;
    return outcome;
  }
  if (io.Changed(message, true)) {
    outcome.Left = LeftBecause::BeingWritten;
    return outcome;
  }
  // Only ever read; Windows replaces no file that is open.
  io.Release(message);
  if (!io.Replace(scratch.Path(), path)) return outcome;
  scratch.Keep();
  return Gated(ctx, path, judged);
}

}  // namespace

std::string SaveAsNewMessage(GateContext& ctx, const std::string& path) {
  IoErrorLatch& io = ctx.Io;
  uint64_t number = 0;
  // Another program may take the same free name meanwhile: a few tries.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The next try must not be skipped for this one's failure.
    if (attempt > 0) static_cast<void>(io.TakeIoError());
    number = NextMessageNumber(io, ctx.Config.NetMailDir, number + 1);
    const std::string name = ctx.Config.NetMailDir + std::to_string(number) + ".MSG";
    if (io.Rename(path, name)) return name;
  }
  return std::string();
}

std::string ScratchName(size_t slot) {
  if (slot == 0) return kScratchName;
  const char digits[] = {static_cast<char>('0' + slot / 10 % 10), static_cast<char>('0' + slot % 10), 0};
  return std::string("gatetm") + digits + ".tmp";
}

void BuildRebuilt(GateContext& ctx, File& message, const Judgement& judged, ScratchFile& scratch,
                  Outcome* outcome) {
  IoErrorLatch& io = ctx.Io;
  // Beside the message, so that the two names swap within one folder.
  // Readable by its owner only, and given the message's owner and mode
  // before it holds a byte of the message.
  if (!scratch.Make(&message)) {
    outcome->ScratchNotMade = true;
    return;
  }
  ctx.Changes = true;
  io.CopyAttributes(message, scratch.Data());
  BuildMessage(ctx, message, judged, scratch.Data());
  // A message that comes short of what its open found, and has changed
  // since, is being written by another program: left for the next run.
  if (io.Held() == kShortRead) {
    const std::string cut = io.FailedPath();
    static_cast<void>(io.TakeIoError());
    if (!io.Changed(message, true)) io.Fail(kShortRead, cut);
    if (io.Held() == 0) {
      outcome->Left = LeftBecause::BeingWritten;
      return;
    }
  }
  // The batch's writes go out together; each is waited for at its flush.
  io.StartFlush(scratch.Data());
}

bool SettleRebuilt(GateContext& ctx, File& message, ScratchFile& scratch, Outcome* outcome) {
  IoErrorLatch& io = ctx.Io;
  // Where the batch flushes the file systems at once, that puts it there.
  if (!io.SyncsFileSystems()) io.Flush(scratch.Data());
  io.Close(scratch.Data());
  // A writer that was still writing the message in place when it was
  // judged would have it gated cut short. The answer is "changed" when a
  // failure is held too.
  if (!io.Changed(message, true)) return true;
  outcome->Left = LeftBecause::BeingWritten;
  return false;
}

// The rebuilt message in the scratch file takes the message's name in one
// step, so that the name never lacks a whole message. What it displaces
// must be the file judged, still as judged; anything else goes back.
Outcome TakeTheName(GateContext& ctx, const std::string& path, File& message,
                    const Judgement& judged, ScratchFile& scratch) {
  IoErrorLatch& io = ctx.Io;
  if (!io.Exchange(scratch.Path(), path)) return ReplaceByName(ctx, path, message, judged, scratch);
  if (io.Held() != 0) return Outcome();  // nothing was swapped
  bool same = false;
  // False too when the question fails.
  if (io.SameUnchanged(message, scratch.Path(), &same)) {
    Outcome outcome = Gated(ctx, path, judged);
    io.Release(message);
    // The old version, now under the scratch name.
    scratch.Keep();
    if (!io.Delete(scratch.Path())) outcome.Place = MessagePlace::GatedOldVersion;
    return outcome;
  }
  // Another program replaced the message by name, or wrote to it, or the
  // question failed: what stood under the name goes back there.
  Outcome outcome;
  if (io.Held() == 0) outcome.Left = same ? LeftBecause::BeingWritten : LeftBecause::Replaced;
  // The check's failure, if any, is the stage's once the names are back.
  SetAside check_failure(io);
  const bool back = io.Exchange(scratch.Path(), path);
  std::string back_path;
  const int back_failure = check_failure.TakeAttempt(&back_path);
  if (back && back_failure == 0) return outcome;
  // Both files must stay: each is named in the report.
  scratch.Keep();
  outcome.Place = MessagePlace::GatedOtherInScratch;
  outcome.Failed(back ? back_failure : kNotSupported, back ? back_path : scratch.Path());
  static_cast<void>(SaveOtherVersion(ctx, scratch, &outcome));
  return outcome;
}

}  // namespace gate
