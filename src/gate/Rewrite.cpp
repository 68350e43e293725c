#include "gate/Rewrite.h"

#include <algorithm>
#include <cstring>

#include "gate/FileNames.h"
#include "gate/GateLog.h"
#include "gate/ProgramName.h"
#include "message/Kludges.h"
#include "message/MessageHeader.h"
#include "message/Splice.h"
#include "message/Text.h"

namespace gate {

std::string ViaText(const std::string& address_text, const LocalDateTime& now) {
  const std::string stamp = TwoDigits(now.Year) + TwoDigits(now.Month) + TwoDigits(now.Day) +
                            "." + TwoDigits(now.Hour) + TwoDigits(now.Minute) +
                            TwoDigits(now.Second);
  // Three pieces: the keyword, the address as written in gate.cfg, and the
  // rest as one line with its CR.
  return "\x01Via " + address_text.substr(0, kMaxText) + LineText(" " + stamp + " " + kProgramName);
}

uint16_t RewrittenAttribute(uint16_t attribute) {
  return static_cast<uint16_t>((attribute | attr::KillSent | attr::InTransit | attr::Local) &
                               ~attr::Sent);
}

namespace {

// A long top block is read a piece of this size at a time.
constexpr size_t kTopBlockChunk = 65536;

// The judged header with its new addresses and bits, then the new
// addressing lines.
std::string NewHead(const MessageJob& job) {
  MessageHeader header;
  std::memcpy(header.Bytes, job.Head.data(), kHeaderSize);
  header.SetWord(header::destNet, job.NewDest.Net);
  header.SetWord(header::destNode, job.NewDest.Node);
  header.SetWord(header::origNode, job.NewOrig.Node);
  header.SetWord(header::origNet, job.NewOrig.Net);
  header.SetWord(header::attribute, RewrittenAttribute(header.Word(header::attribute)));
  std::string head(reinterpret_cast<const char*>(header.Bytes), kHeaderSize);
  head += LineText(job.IntlLine);
  if (!job.FmptLine.empty()) head += LineText(job.FmptLine);
  if (!job.ToptLine.empty()) head += LineText(job.ToptLine);
  return head;
}

// Copies the judged message into job.OutFile as its rebuilt form: the top
// block through the filter and the buffer, a piece at a time, and the rest
// of the body inside the system. Memory stays the same whatever the lines.
void BuildMessage(MessageJob& job, IoErrorLatch& io, GateContext& ctx) {
  const int64_t size = io.Size(job.WorkFile);
  MessageWriter out(job, io);
  out.Put(NewHead(job));
  AddressingFilter filter;
  std::string kept;
  int64_t kept_count = 0;
  auto take = [&](std::string_view bytes) {
    static_cast<void>(filter.Feed(bytes, &kept));
    out.Put(kept);
    kept_count += static_cast<int64_t>(kept.size());
    kept.clear();
  };
  const std::string_view head(job.Head);
  int64_t at = std::min<int64_t>(static_cast<int64_t>(head.size()), size);
  if (at > static_cast<int64_t>(kHeaderSize))
    take(head.substr(kHeaderSize, static_cast<size_t>(at) - kHeaderSize));
  if (!filter.Ended() && at < size) {
    char chunk[kTopBlockChunk];
    io.Seek(job.WorkFile, at);
    while (!filter.Ended() && at < size && io.Held() == 0) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof chunk, size - at));
      const size_t got = io.ReadSome(job.WorkFile, chunk, want);
      if (got == 0) break;
      take(std::string_view(chunk, got));
      at += static_cast<int64_t>(got);
    }
  }
  filter.Finish(&kept);
  out.Put(kept);
  kept_count += static_cast<int64_t>(kept.size());
  const int64_t rest = std::min<int64_t>(kHeaderSize + filter.KeptFrom(), size);
  out.CopySpan(rest, size);
  kept_count += size - rest;
  // The Via line takes the place of the terminating NUL; a body that ends
  // in anything else keeps that byte, and the Via line follows it.
  if (kept_count > 0 && out.Last() == 0) out.DropLast();
  const std::string& address =
      job.Direction == Direction::ToGate ? ctx.Config.MyFidoAddressText : ctx.Config.OwnAddressText;
  std::string tail = ViaText(address, ctx.Clock.Now());
  tail += '\0';
  out.Put(tail);
  out.Finish();
}

// The file judged is still what it was when it was opened: no other
// program has written to it since.
bool StillAsJudged(MessageJob& job, IoErrorLatch& io) {
  const bool changed = io.Changed(job.WorkFile);
  return io.Held() == 0 && !changed;
}

void Gated(MessageJob& job, const std::string& path, GateContext& ctx) {
  job.Place = MessagePlace::Gated;
  // Only a message that would pass again needs to be known, so that the
  // scan meeting its new name does not gate it twice; memory stays flat
  // however many messages a run gates.
  if (job.PassesAgain) ctx.Recreated.insert(path);
}

// Where the system cannot swap two names: the message is checked by its
// name, then the scratch file is renamed over it.
void ReplaceByName(MessageJob& job, const std::string& path, const std::string& scratch,
                   GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  const bool same = io.SameFile(job.WorkFile, path);
  if (io.Held() == 0 && !same) job.Left = LeftBecause::Replaced;
  if (io.Held() == 0 && same && !StillAsJudged(job, io) && io.Held() == 0)
    job.Left = LeftBecause::BeingWritten;
  if (io.Held() != 0 || job.Left != LeftBecause::Nothing) {
    io.Discard(scratch);
    return;
  }
  // Only ever read; Windows replaces no file that is open.
  io.Release(job.WorkFile);
  io.Replace(scratch, path);
  if (io.Held() != 0) {
    io.Discard(scratch);
    return;
  }
  Gated(job, path, ctx);
}

// The rebuilt message in the scratch file takes the message's name in one
// step, so that the name never lacks a whole message. What it displaces
// must be the file judged, still as judged; anything else goes back.
void TakeTheName(MessageJob& job, const std::string& path, const std::string& scratch,
                 GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  if (!io.Exchange(scratch, path)) {
    ReplaceByName(job, path, scratch, ctx);
    return;
  }
  if (io.Held() != 0) {  // nothing was swapped
    io.Discard(scratch);
    return;
  }
  const bool same = io.SameFile(job.WorkFile, scratch);
  if (io.Held() == 0 && same && StillAsJudged(job, io)) {
    Gated(job, path, ctx);
    io.Release(job.WorkFile);
    io.Delete(scratch);  // the old version
    if (io.Held() != 0) job.Place = MessagePlace::GatedOldVersion;
    return;
  }
  // Another program replaced the message by name, or wrote to it, or the
  // question failed: what stood under the name goes back there.
  if (io.Held() == 0) job.Left = same ? LeftBecause::BeingWritten : LeftBecause::Replaced;
  const std::string failed_path = io.FailedPath();
  const int failed = io.TakeIoError();
  const bool back = io.Exchange(scratch, path);
  if (!back || io.Held() != 0) {
    job.Place = MessagePlace::GatedOtherInScratch;
    job.Failure = back ? io.Held() : kNotSupported;
    job.FailurePath = back ? io.FailedPath() : scratch;
    return;
  }
  io.Discard(scratch);
  if (failed != 0) io.Fail(failed, failed_path);
}

}  // namespace

void RewriteMessage(MessageJob& job, bool to_gate, bool from_gate, const std::string& path,
                    GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  const std::string scratch = ctx.Config.HomeDir + kScratchName;
  if (io.Held() != 0) return;

  // Whatever stands under the scratch name (a leftover, a read-only file,
  // a planted link) goes; the file is made anew, never through a link,
  // readable by its owner only, and has the message's owner and mode
  // before it holds a byte of it.
  io.CreateAnew(job.OutFile, scratch);
  if (io.Held() != 0) return;
  ctx.Changes = true;
  io.CopyAttributes(job.WorkFile, job.OutFile);
  BuildMessage(job, io, ctx);
  io.Flush(job.OutFile);
  io.Close(job.OutFile);
  // A writer that was still writing the message in place when it was
  // judged would have it gated cut short.
  if (io.Held() == 0 && !StillAsJudged(job, io) && io.Held() == 0)
    job.Left = LeftBecause::BeingWritten;
  // The journal entry only for a rebuilt message that is whole on the
  // disk, and on the disk itself before the message changes.
  if (io.Held() != 0 || job.Left != LeftBecause::Nothing ||
      !WriteLogEntries(job, to_gate, from_gate, ctx)) {
    io.Release(job.OutFile);
    io.Discard(scratch);
    return;
  }
  TakeTheName(job, path, scratch, ctx);
}

}  // namespace gate
