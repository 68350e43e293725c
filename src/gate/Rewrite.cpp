#include "gate/Rewrite.h"

#include <cstring>

#include "gate/ProgramName.h"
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

// Copies the judged message into job.OutFile as its rebuilt form.
void BuildMessage(MessageJob& job, IoErrorLatch& io, GateContext& ctx) {
  const int64_t size = io.Size(job.WorkFile);
  MessageWriter out(job, io);
  out.Put(NewHead(job));
  // Every addressing line of the top block goes, earlier duplicates too:
  // readers take the last INTL, and a stale one must not survive.
  int64_t at = kHeaderSize, kept = 0;
  for (const KludgeRange& line : job.AddressingLines) {
    out.CopySpan(at, line.Position);
    kept += line.Position - at;
    at = line.Position + line.Length;
  }
  // The lines were found in the file as judged; one beyond its end now
  // means the file is not that one any more.
  if (at > size) io.Fail(kShortRead, job.WorkFile.Path);
  out.CopySpan(at, size);
  kept += size - at;
  // The Via line takes the place of the terminating NUL; a body that ends
  // in anything else keeps that byte, and the Via line follows it.
  if (kept > 0 && out.Last() == 0) out.DropLast();
  const std::string& address =
      job.Direction == Direction::ToGate ? ctx.Config.MyFidoAddressText : ctx.Config.OwnAddressText;
  std::string tail = ViaText(address, ctx.Clock.Now());
  tail += '\0';
  out.Put(tail);
  out.Finish();
}

// Moves the message to gate.tmp and rebuilds it from there into the
// scratch file, which then takes the message's name. True when it did;
// otherwise the scratch file is of no more use.
bool MoveAndRebuild(MessageJob& job, const std::string& path, const std::string& work,
                    const std::string& scratch, GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  // Never replaces: a gate.tmp left from before may be the only copy of a
  // message.
  io.Rename(path, work);
  if (io.Held() != 0) return false;
  job.Place = MessagePlace::WorkCopy;
  job.WorkFile.Path = work;

  // Another program may have replaced the message by name since it was
  // judged. That file is not the one judged: it goes back for the next run.
  const bool same = io.SameFile(job.WorkFile, work);
  if (io.Held() != 0) return false;
  if (!same) {
    io.Rename(work, path);
    if (io.Held() == 0) {
      job.Place = MessagePlace::Unchanged;
      job.Replaced = true;
    }
    return false;
  }

  BuildMessage(job, io, ctx);
  io.Flush(job.OutFile);
  io.CopyAttributes(job.WorkFile, job.OutFile);
  io.Close(job.OutFile);
  // Only ever read: its close can lose nothing, and gate.tmp must not stay
  // open once it is to go.
  io.Release(job.WorkFile);
  // Never replaces: another program may have written a message under this
  // name meanwhile.
  io.Rename(scratch, path);
  if (io.Held() != 0) return false;
  job.Place = MessagePlace::GatedWorkCopy;
  // Only a message that would pass again needs to be known, so that the
  // scan meeting its new name does not gate it twice; memory stays flat
  // however many messages a run gates.
  if (job.PassesAgain) ctx.Recreated.insert(path);
  // The new name must be on the disk before the only other copy goes.
  io.FlushDir(ctx.Config.NetMailDir);
  io.Delete(work);
  if (io.Held() == 0) job.Place = MessagePlace::Gated;
  return true;
}

}  // namespace

void RewriteMessage(MessageJob& job, const std::string& path, GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  const std::string work = ctx.Config.HomeDir + "gate.tmp";
  const std::string scratch = ctx.Config.HomeDir + "gatetmp.tmp";
  if (io.Held() != 0) return;

  // Whatever stands under the scratch name (a leftover, a read-only file,
  // a planted link) goes; the file is made anew, never through a link.
  io.CreateAnew(job.OutFile, scratch);
  if (io.Held() != 0) return;
  if (MoveAndRebuild(job, path, work, scratch, ctx)) return;
  // The next rewrite would remove the scratch file anyway.
  io.Release(job.OutFile);
  io.Discard(scratch);
}

}  // namespace gate
