#include "gate/Rewrite.h"

#include <cstring>

#include "gate/GateLog.h"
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

void RewriteMessage(MessageJob& job, const std::string& path, GateContext& ctx) {
  IoErrorLatch& io = ctx.Io;
  const std::string& home = ctx.Config.HomeDir;
  const std::string work = home + "gate.tmp";
  const std::string scratch = home + "gatetmp.tmp";

  io.Close(job.WorkFile);
  // Never replaces: a gate.tmp left from before may be the only copy of a
  // message.
  io.Rename(path, work);
  if (io.Held() != 0) return;
  job.Place = MessagePlace::WorkCopy;

  // Every addressing line of the top block goes, earlier duplicates too, in
  // one copy: readers take the last INTL, and a stale one must not survive.
  CutRanges(job, io, home, job.AddressingLines);

  io.Open(job.WorkFile, work, OpenMode::ReadWrite);
  io.Create(job.OutFile, scratch);

  // The first piece of the working copy goes out with its header patched
  // and the new lines after the header, in one write.
  uint8_t* buffer = ObtainCopyBuffer(job);
  const size_t got = io.ReadSome(job.WorkFile, buffer, kCopyBufferSize);
  if (got < kHeaderSize) io.Fail(kShortRead);
  MessageHeader header;
  std::memcpy(header.Bytes, buffer, kHeaderSize);
  FidoAddress dest, orig;
  GetWord(job.IntlLine);
  const std::string rest = RestAfterWord(job.IntlLine);
  ParseAddress(GetWord(rest), dest);
  ParseAddress(GetWord(RestAfterWord(rest)), orig);
  header.SetWord(header::destNet, dest.Net);
  header.SetWord(header::destNode, dest.Node);
  header.SetWord(header::origNode, orig.Node);
  header.SetWord(header::origNet, orig.Net);
  header.SetWord(header::attribute,
                 header.Word(header::attribute) | attr::KillSent | attr::InTransit);
  std::string head(reinterpret_cast<const char*>(header.Bytes), kHeaderSize);
  head += LineText(job.IntlLine);
  if (!job.FmptLine.empty()) head += LineText(job.FmptLine);
  if (!job.ToptLine.empty()) head += LineText(job.ToptLine);
  int last = -1;  // the last byte of the body copied
  if (got > kHeaderSize) {
    head.append(reinterpret_cast<const char*>(buffer) + kHeaderSize, got - kHeaderSize);
    last = buffer[got - 1];
  }
  io.Write(job.OutFile, head);
  if (const int rest_last = CopyToEnd(job, io); rest_last >= 0) last = rest_last;

  // The Via line takes the place of the terminating NUL; a body that ends in
  // anything else keeps that byte, and the Via line follows it.
  if (last == 0) io.Seek(job.OutFile, io.Position(job.OutFile) - 1);
  const std::string& address =
      job.Direction == Direction::ToGate ? ctx.Config.MyFidoAddressText : ctx.Config.OwnAddressText;
  std::string tail = ViaText(address, ctx.Clock.Now());
  tail += '\0';
  io.Write(job.OutFile, tail);
  io.CopyAttributes(job.WorkFile, job.OutFile);
  io.Close(job.WorkFile);
  io.Close(job.OutFile);

  // Never replaces: another program may have written a message under this
  // name meanwhile.
  io.Rename(scratch, path);
  if (io.Held() != 0) return;
  job.Place = MessagePlace::GatedWorkCopy;
  ctx.Recreated.insert(path);
  io.Delete(work);
  if (io.Held() == 0) job.Place = MessagePlace::Gated;
}

}  // namespace gate
