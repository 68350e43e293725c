#include "gate/Classify.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "gate/ReadPieces.h"
#include "message/Kludges.h"
#include "message/MessageHeader.h"
#include "message/Text.h"

namespace gate {
namespace {

// A file shorter than this has no attribute word.
constexpr size_t kAttributeEnd = header::attribute + 2;
// The first read of a message: its header and, mostly, its control lines.
constexpr size_t kHeadRead = 4096;

// The judging ends here, for `reason`; moved out.
Judgement Left(Judgement& j, LeaveReason reason, int code = 0) {
  j.Reason = reason;
  j.Code = code;
  return std::move(j);
}

// Opens the message and reads its header and the top of its body in one
// read into j->Head; LeaveReason::None when that went well. A file that
// ends before the attribute word is a short read, as the word's own read
// would be.
LeaveReason ReadHead(IoErrorLatch& io, const std::string& path, File& message, Judgement* j) {
  io.Open(message, path, OpenMode::ReadWriteNoLink);
  if (const int code = io.TakeIoError(); code != 0) {
    j->Code = code;
    return code == kNotRegularFile ? LeaveReason::NotRegularFile : LeaveReason::NotOpened;
  }
  char head[kHeadRead];
  const size_t got = io.ReadSome(message, head, sizeof head);
  if ((j->Code = io.Held()) != 0) return LeaveReason::ReadFailed;
  if (got < kAttributeEnd) {
    io.Fail(kShortRead, path);
    j->Code = kShortRead;
    return LeaveReason::TooShort;
  }
  j->Head.assign(head, got);
  return LeaveReason::None;
}

// The first user in list order whose name matches either name, with the
// names and the subject; false when there is none.
bool FindTheUser(GateContext& ctx, const MessageHeader& header, Judgement* j) {
  j->FromName = TrimBlanks(FieldText(header.Bytes + header::fromUserName, header::kNameSize));
  j->ToName = TrimBlanks(FieldText(header.Bytes + header::toUserName, header::kNameSize));
  const uint32_t by_from = FindUser(ctx.Users, NameKey(j->FromName));
  const uint32_t by_to = FindUser(ctx.Users, NameKey(j->ToName));
  const uint32_t n = (by_from == 0 || (by_to != 0 && by_to < by_from)) ? by_to : by_from;
  if (n == 0) return false;
  j->MatchedUser = GetUser(ctx.Users, n);
  j->Subject = TrimBlanks(FieldText(header.Bytes + header::subject, header::kSubjectSize));
  return true;
}

// The top block's addressing lines: from the first read, and on in pieces
// where the block is long.
KludgeScan ScanTopBlock(IoErrorLatch& io, File& message, std::string_view head) {
  KludgeScanner scanner;
  if (head.size() <= kHeaderSize || scanner.Feed(head.substr(kHeaderSize)))
    ReadInPieces(io, message, INT64_MAX, [&](std::string_view piece) { return scanner.Feed(piece); });
  return scanner.Finish();
}

// The two tests, each of them on the addresses it compares.
struct Addressing {
  const KludgeScan& Scan;
  const MessageHeader& Header;
  bool ByHeader;  // no INTL line, and gate.cfg says NOINTL HEADER
  // The destination and the origin, as the test that compares the
  // destination with `compared_with` reads them: without INTL, the zone a
  // test implies is that address's.
  HeaderAddressing For(const FidoAddress& compared_with) const {
    if (ByHeader) return AddressesByHeader(Header, Scan, compared_with.Zone);
    return {Scan.Dest, Scan.Orig};
  }
};

// Whether the message passes the ToGate test, or why not.
LeaveReason ToGateTest(const GateConfig& config, const Addressing& read, const FidoAddress& user) {
  const HeaderAddressing a = read.For(config.OwnAddress);
  if (!Matches(a.Orig, user)) return LeaveReason::ToGateOrigin;
  if (!Matches(a.Dest, config.OwnAddress)) return LeaveReason::ToGateDestination;
  return LeaveReason::None;
}

// Whether the message passes the FromGate test, or why not.
LeaveReason FromGateTest(const GateConfig& config, const Addressing& read) {
  const HeaderAddressing a = read.For(config.MyFidoAddress);
  if (!Matches(a.Dest, config.MyFidoAddress)) return LeaveReason::FromGateDestination;
  if (!Matches(a.Orig, config.FidoGateAddress)) return LeaveReason::FromGateOrigin;
  return LeaveReason::None;
}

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
  if (const LeaveReason unread = ReadHead(io, path, message, &j); unread != LeaveReason::None)
    return Left(j, unread, j.Code);
  MessageHeader header;
  std::memcpy(header.Bytes, j.Head.data(), std::min(j.Head.size(), kHeaderSize));
  if (header.Word(header::attribute) & attr::Crash) return Left(j, LeaveReason::Crash);
  if (!FindTheUser(ctx, header, &j)) return Left(j, LeaveReason::NoUser);

  const KludgeScan kludges = ScanTopBlock(io, message, j.Head);
  // A read that failed during the scan leaves the judging unsound.
  if (io.Held() != 0) return Left(j, LeaveReason::ReadFailed, io.Held());
  // The header speaks only for a message without an INTL line: one that is
  // there but does not read leaves the message alone, with or without it.
  const Addressing read{kludges, header, !kludges.HasIntl && config.NoIntl == NoIntlRule::Header};
  if (!kludges.HasIntl && !read.ByHeader) return Left(j, LeaveReason::NoIntl);

  j.Now = ctx.Clock.Now();
  const FidoAddress user = j.MatchedUser.Address;
  const std::string user_key = NameKey(j.MatchedUser.Name);
  const bool from_user = NameKey(j.FromName) == user_key;
  if (from_user) {
    if (const LeaveReason why = ToGateTest(config, read, user); why != LeaveReason::None) return Left(j, why);
    j.ToGate = true;
    j.Direction = Direction::ToGate;
    j.New = BuildKludges(config.FidoGateAddress, config.MyFidoAddress);
  }
  if (NameKey(j.ToName) == user_key) {
    // A ToGate entry already decided on stands, but the message is left.
    if (const LeaveReason why = FromGateTest(config, read); why != LeaveReason::None) return Left(j, why);
    j.FromGate = true;
    j.New = BuildKludges(user, config.OwnAddress);
  }
  // A rebuild needs the whole header: one cut inside it would be made up.
  if (j.Head.size() < kHeaderSize) {
    j.ToGate = j.FromGate = false;
    io.Fail(kShortRead, path);
    return Left(j, LeaveReason::ReadFailed, kShortRead);
  }
  j.Rewrite = true;
  // Judged again with its new addresses, the rebuilt message gets an entry
  // only if its first test passes once more.
  const FidoAddress& new_dest = j.New.Dest;
  const FidoAddress& new_orig = j.New.Orig;
  j.PassesAgain = from_user ? new_orig == user && new_dest == config.OwnAddress
                            : new_dest == config.MyFidoAddress && new_orig == config.FidoGateAddress;
  return j;
}

}  // namespace gate
