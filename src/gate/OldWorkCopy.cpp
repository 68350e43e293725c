/*
 * Looks in the home folder for a leftover working copy and turns what it finds into one line of
 * text, without changing the file. A missing file gives an empty string, any other failure to open
 * gives the error's text, and an opened file is described by its header.
 */
#include "gate/OldWorkCopy.h"

#include "gate/FileNames.h"
#include "message/MessageHeader.h"
#include "message/Text.h"

namespace gate {

std::string OldWorkCopyLine(IoErrorLatch& io, const std::string& home, bool utf8) {
  const std::string path = home + kOldWorkName;
  File file;
  // Anyone who may write the home could put a link here: never followed.
  io.Open(file, path, OpenMode::ReadNoLink);
  const int code = io.TakeIoError();
  if (code == kNotFound) return std::string();
  if (code != 0) {
    return PrintablePath(io.NativePath(path), utf8) + ": named like the working copy of an earlier "
           "version of the gate, but " + io.ErrorText(code) + "; left alone";
  }
  MessageHeader header;
  const size_t got = io.ReadSome(file, header.Bytes, kHeaderSize);
  // A read error is dropped; only the number of bytes got decides what the line says.
  static_cast<void>(io.TakeIoError());
  auto field = [&](size_t at, size_t size) {
    return "\"" + Printable(TrimBlanks(FieldText(header.Bytes + at, size)), utf8) + "\"";
  };
  // The fields are quoted only after a whole header was read, so no bytes the file lacks are
  // shown.
  const std::string holds =
      got < kHeaderSize ? std::string("no whole message header")
                        : "a message from " + field(header::fromUserName, header::kNameSize) +
                              " to " + field(header::toUserName, header::kNameSize) +
                              ", subject " + field(header::subject, header::kSubjectSize);
  return PrintablePath(io.NativePath(path), utf8) +
         ": left by an earlier version of the gate, holding " + holds +
         "; left alone: if that message is missing from the netmail folder, move this file back "
         "there as a *.MSG";
}

}  // namespace gate
