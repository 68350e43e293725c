#pragma once
// The FTS-4001 addressing lines INTL, FMPT and TOPT at the top of a body.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "message/Address.h"
#include "message/MessageHeader.h"

namespace gate {

// One addressing line of the body: its ^A and every byte up to and
// including its CR, by its offset in the message file.
struct KludgeRange {
  bool Found = false;
  int64_t Position = 0;
  int64_t Length = 0;
};

enum KludgeIndex { kIntl = 0, kFmpt = 1, kTopt = 2 };

// What the top block of a body says of the addressing: its last INTL, FMPT
// and TOPT line, with the text after each keyword.
struct KludgeScan {
  std::array<KludgeRange, 3> Lines;
  std::string IntlText, FmptText, ToptText;
  // An INTL line was found and the last one has a rest; then Dest and
  // Orig hold the addresses whose texts parse, and stay empty otherwise.
  bool HasIntl = false;
  ReadAddress Dest, Orig;
};

// Reads the control lines at the top of a body as its bytes stream past,
// holding one line's first 255 bytes at most.
class KludgeScanner {
 public:
  // `offset`: where in the message file the first byte fed stands.
  explicit KludgeScanner(int64_t offset = 190);
  // Takes the next bytes of the body; false once the top block has ended,
  // when no more are wanted.
  [[nodiscard]] bool Feed(std::string_view bytes);
  // What was found, at the end of the block or of the data.
  [[nodiscard]] KludgeScan Finish();

 private:
  KludgeScan scan_;
  char line_[255] = {};  // the first 255 bytes of the current line
  size_t kept_ = 0;      // how many of them
  int64_t count_ = 0;    // every byte of the current line but its CR
  int64_t start_ = 0;    // file offset of its first byte
  int64_t at_;           // file offset of the next byte fed
  bool ended_ = false;
};

// The scan of a whole body held in memory.
[[nodiscard]] KludgeScan ScanKludges(std::string_view body);

// The addresses of netmail inside one zone, which carries no INTL line, as
// FTS-0001 gives them: net and node from the header; the points from the
// TOPT and FMPT lines, else from the header's point words when its zone
// words are in use; the zones from those words where they are not 0, else
// `implied_zone`.
struct HeaderAddressing {
  FidoAddress Dest, Orig;
};
[[nodiscard]] HeaderAddressing AddressesByHeader(const MessageHeader& header,
                                                 const KludgeScan& scan, uint16_t implied_zone);

// The new addressing lines (without line ends) for a message to `dest`
// from `orig`; a point of 0 gives an empty FMPT or TOPT line.
struct NewKludges {
  std::string IntlLine, FmptLine, ToptLine;
  FidoAddress Dest, Orig;
};
[[nodiscard]] NewKludges BuildKludges(const FidoAddress& dest, const FidoAddress& orig);

// The top block of a body as it streams past, without its INTL, FMPT and
// TOPT lines (earlier duplicates too: readers take the last INTL, and a
// stale one must not survive). It decides exactly the lines ScanKludges
// finds, holding at most six bytes, whatever the lines' number or length.
class AddressingFilter {
 public:
  // Takes the next bytes of the body and appends to *kept those that stay.
  // Returns how many it took: all while the top block lasts, fewer once it
  // has ended.
  size_t Feed(std::string_view bytes, std::string* kept);
  // At the end of the data: what is held stays.
  void Finish(std::string* kept);
  bool Ended() const { return ended_; }
  // Once ended or finished: the offset in the body from which every byte
  // stays as it is, and is not in *kept.
  int64_t KeptFrom() const { return kept_from_; }

 private:
  enum class State { LineStart, Deciding, Keeping, Dropping };
  State state_ = State::LineStart;
  char held_[6] = {};
  size_t held_count_ = 0;
  int64_t taken_ = 0;       // bytes taken so far
  int64_t line_start_ = 0;  // where the current line began
  int64_t kept_from_ = 0;
  bool ended_ = false;
};

}  // namespace gate
