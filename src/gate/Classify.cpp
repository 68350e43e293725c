#include "gate/Classify.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "message/Kludges.h"
#include "message/MessageHeader.h"
#include "message/Text.h"

namespace gate {
namespace {

// A file shorter than this has no attribute word.
constexpr size_t kAttributeEnd = header::attribute + 2;
// The first read of a message: its header and, mostly, its control lines.
constexpr size_t kHeadRead = 4096;
// The reads of a long top block beyond it.
constexpr size_t kScanChunk = 65536;

}  // namespace

const char* ReasonText(LeaveReason reason) {
  switch (reason) {
    case LeaveReason::None: return "passes";
    case LeaveReason::NotOpened: return "cannot be opened for reading and writing";
    case LeaveReason::NotRegularFile: return "not a regular file";
    case LeaveReason::TooShort: return "too short for a message header";
    case LeaveReason::ReadFailed: return "a read failed";
    case LeaveReason::Crash: return "Crash set";
    case LeaveReason::NoUser: return "no user's name matches";
    case LeaveReason::NoIntl: return "no INTL line in the top block";
    case LeaveReason::ToGateOrigin: return "the origin is not the user's address";
    case LeaveReason::ToGateDestination: return "the destination is not the gate's address (ADDRESS)";
    case LeaveReason::FromGateDestination:
      return "the destination is not the gate's FidoNet address (MYFIDOADDRESS)";
    case LeaveReason::FromGateOrigin: return "the origin is not the FidoNet-side gate (FIDOGATE)";
  }
  return "";
}

Judgement Classify(GateContext& ctx, const std::string& path, File& message) {
  IoErrorLatch& io = ctx.Io;
  const GateConfig& config = ctx.Config;
  Judgement j;
  // Moved out: the judging ends with it.
  auto leave = [&](LeaveReason reason, int code = 0) {
    j.Reason = reason;
    j.Code = code;
    return std::move(j);
  };

  io.Open(message, path, OpenMode::ReadWriteNoLink);
  if (const int code = io.TakeIoError(); code != 0)
    return leave(code == kNotRegularFile ? LeaveReason::NotRegularFile : LeaveReason::NotOpened, code);

  // The header and the top of the body in one read; a file that ends
  // before the attribute word is a short read, as the word's own read
  // would be.
  char head[kHeadRead];
  const size_t got = io.ReadSome(message, head, sizeof head);
  if (io.Held() != 0) return leave(LeaveReason::ReadFailed, io.Held());
  if (got < kAttributeEnd) {
    io.Fail(kShortRead, path);
    return leave(LeaveReason::TooShort, kShortRead);
  }
  MessageHeader header;
  std::memcpy(header.Bytes, head, std::min(got, kHeaderSize));
  j.Head.assign(head, got);
  if (header.Word(header::attribute) & attr::Crash) return leave(LeaveReason::Crash);

  j.FromName = TrimBlanks(FieldText(header.Bytes + header::fromUserName, header::kNameSize));
  j.ToName = TrimBlanks(FieldText(header.Bytes + header::toUserName, header::kNameSize));
  const std::string from_key = NameKey(j.FromName);
  const std::string to_key = NameKey(j.ToName);

  // The first user in list order whose name matches either name.
  uint32_t by_from = FindUser(ctx.Users, from_key);
  uint32_t by_to = FindUser(ctx.Users, to_key);
  uint32_t n = (by_from == 0 || (by_to != 0 && by_to < by_from)) ? by_to : by_from;
  if (n == 0) return leave(LeaveReason::NoUser);
  j.MatchedUser = GetUser(ctx.Users, n);
  const FidoAddress user = j.MatchedUser.Address;
  const std::string user_key = NameKey(j.MatchedUser.Name);

  j.Subject = TrimBlanks(FieldText(header.Bytes + header::subject, header::kSubjectSize));

  // The top block, from the read above and on in pieces where it is long.
  KludgeScanner scanner;
  bool more = got <= kHeaderSize || scanner.Feed(std::string_view(head + kHeaderSize, got - kHeaderSize));
  while (more) {
    char chunk[kScanChunk];
    const size_t n_read = io.ReadSome(message, chunk, sizeof chunk);
    if (n_read == 0) break;  // the end of the data, or a latched failure
    more = scanner.Feed(std::string_view(chunk, n_read));
  }
  const KludgeScan kludges = scanner.Finish();
  // A read that failed during the scan leaves the judging unsound.
  if (io.Held() != 0) return leave(LeaveReason::ReadFailed, io.Held());
  // The header speaks only for a message without an INTL line: one that is
  // there but does not read leaves the message alone, with or without it.
  const bool by_header = !kludges.HasIntl && config.NoIntl == NoIntlRule::Header;
  if (!kludges.HasIntl && !by_header) return leave(LeaveReason::NoIntl);

  j.Now = ctx.Clock.Now();
  ReadAddress dest = kludges.Dest;
  ReadAddress orig = kludges.Orig;
  // Without INTL, the zone a test implies is that of the address it
  // compares the destination with.
  auto by_header_for = [&](const FidoAddress& compared_with) {
    if (!by_header) return;
    const HeaderAddressing read = AddressesByHeader(header, kludges, compared_with.Zone);
    dest = read.Dest;
    orig = read.Orig;
  };
  if (from_key == user_key) {
    by_header_for(config.OwnAddress);
    if (!Matches(orig, user)) return leave(LeaveReason::ToGateOrigin);
    if (!Matches(dest, config.OwnAddress)) return leave(LeaveReason::ToGateDestination);
    j.ToGate = true;
    j.Direction = Direction::ToGate;
    j.New = BuildKludges(config.FidoGateAddress, config.MyFidoAddress);
  }
  if (to_key == user_key) {
    by_header_for(config.MyFidoAddress);
    // A ToGate entry already decided on stands, but the message is left.
    if (!Matches(dest, config.MyFidoAddress)) return leave(LeaveReason::FromGateDestination);
    if (!Matches(orig, config.FidoGateAddress)) return leave(LeaveReason::FromGateOrigin);
    j.FromGate = true;
    j.New = BuildKludges(user, config.OwnAddress);
  }
  // A rebuild needs the whole header: one cut inside it would be made up.
  if (got < kHeaderSize) {
    j.ToGate = j.FromGate = false;
    io.Fail(kShortRead, path);
    return leave(LeaveReason::ReadFailed, kShortRead);
  }
  j.Rewrite = true;
  // Judged again with its new addresses, the rebuilt message gets an entry
  // only if its first test passes once more.
  const FidoAddress& new_dest = j.New.Dest;
  const FidoAddress& new_orig = j.New.Orig;
  j.PassesAgain = from_key == user_key
                      ? new_orig == user && new_dest == config.OwnAddress
                      : new_dest == config.MyFidoAddress && new_orig == config.FidoGateAddress;
  return j;
}

}  // namespace gate
