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

// The lines of a body's top block as its bytes stream past: empty lines
// and control lines (^A first), up to the first other line, which ends the
// block and is no part of it. Which of INTL, FMPT and TOPT a control line
// is shows in its first six bytes, or in five and its end; the walker
// holds those six at most, across pieces, and tells a reader of each line
// in order, each piece by where it stands (in the bytes fed, or held):
//   EmptyLine(cr)                  an empty line, its one CR
//   WholeLine(k, line, n, start)   a control line that lies whole in the
//                                  bytes fed: its keyword (-1: none), its
//                                  n bytes before its CR, where it began
// and for a line that the end of the bytes fed cuts:
//   LineKeyword(k, first, n)       the line's first n (at most 6) bytes,
//                                  and which keyword they make (-1: none)
//   LineBytes(bytes, n)            its further bytes, before its CR
//   LineEnds(cr, start, length)    its CR; where the line began and its
//                                  length without the CR
// Both the scan and the filter read the block through it.
class TopBlockLines {
 public:
  // `offset`: where the first byte fed stands.
  explicit TopBlockLines(int64_t offset) : at_(offset) {}
  // Takes the next bytes and returns how many it took: all while the block
  // lasts, fewer once it has ended.
  template <typename Reader>
  size_t Feed(std::string_view bytes, Reader& reader);
  bool Ended() const { return ended_; }
  // Where the line that ended the block began, once ended.
  int64_t EndedAt() const { return ended_at_; }
  // Where the next byte fed stands.
  int64_t At() const { return at_; }
  // A line that no CR has closed yet: where it began, and its first bytes
  // while its keyword is still undecided (none once decided).
  bool InLine() const { return in_line_; }
  int64_t LineStart() const { return line_start_; }
  std::string_view Undecided() const {
    return decided_ ? std::string_view() : std::string_view(held_, held_count_);
  }

 private:
  // A line that the end of the bytes fed cuts, or that an earlier piece
  // began, from `i` to its CR at `stop` (`closed`) or to the bytes' end;
  // returns where the bytes go on.
  template <typename Reader>
  size_t FeedCutLine(const char* data, size_t i, size_t stop, bool closed, Reader& reader);
  // Its first six bytes, held across pieces until they decide its keyword.
  template <typename Reader>
  size_t DecideKeyword(const char* data, size_t i, size_t stop, bool closed, Reader& reader);

  char held_[6] = {};
  size_t held_count_ = 0;
  bool in_line_ = false;
  bool decided_ = false;
  int64_t line_start_ = 0;
  int64_t line_length_ = 0;
  int64_t at_;
  int64_t ended_at_ = 0;
  bool ended_ = false;
};

// Reads the control lines at the top of a body as its bytes stream past,
// holding one addressing line's first 255 bytes at most.
class KludgeScanner {
 public:
  // `offset`: where in the message file the first byte fed stands.
  explicit KludgeScanner(int64_t offset = 190) : lines_(offset) {}
  // Takes the next bytes of the body; false once the top block has ended,
  // when no more are wanted.
  [[nodiscard]] bool Feed(std::string_view bytes);
  // What was found, at the end of the block or of the data.
  [[nodiscard]] KludgeScan Finish();

 private:
  // As the walker's reader.
  friend class TopBlockLines;
  void EmptyLine(const char*) {}
  void WholeLine(int keyword, const char* line, size_t n, int64_t start);
  void LineKeyword(int keyword, const char* first, size_t n);
  void LineBytes(const char* bytes, size_t n);
  void LineEnds(const char* cr, int64_t start, int64_t length);

  TopBlockLines lines_;
  KludgeScan scan_;
  int keyword_ = -1;  // of the current line
  std::string text_;  // its text after the keyword, within its first 255 bytes
};

// The addresses of netmail inside one zone, which carries no INTL line, as
// FTS-0001 gives them: net and node from the header; the points from the
// TOPT and FMPT lines where they are there (an address whose point line
// does not read is unreadable), else from the header's point words when
// its zone words are in use; the zones from those words where they are not
// 0, else `implied_zone`.
struct HeaderAddressing {
  ReadAddress Dest, Orig;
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
// stale one must not survive). It decides exactly the lines KludgeScanner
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

  // As the walker's reader. Kept bytes that lie one after another in the
  // bytes fed are gathered as one run, appended when a dropped or held
  // piece or the end of the bytes ends it.
  friend class TopBlockLines;
  void EmptyLine(const char* cr) { Keep(cr, 1); }
  void WholeLine(int keyword, const char* line, size_t n, int64_t) {
    if (keyword < 0) Keep(line, n + 1);
  }
  void LineKeyword(int keyword, const char* first, size_t n) {
    keep_line_ = keyword < 0;
    if (keep_line_) Keep(first, n);
  }
  void LineBytes(const char* bytes, size_t n) {
    if (keep_line_) Keep(bytes, n);
  }
  void LineEnds(const char* cr, int64_t, int64_t) {
    if (keep_line_) Keep(cr, 1);
  }
  void Keep(const char* bytes, size_t n) {
    if (bytes != run_end_) {
      EndRun();
      run_begin_ = bytes;
    }
    run_end_ = bytes + n;
  }
  void EndRun() {
    if (run_end_ != run_begin_) kept_->append(run_begin_, static_cast<size_t>(run_end_ - run_begin_));
    run_begin_ = run_end_ = nullptr;
  }

  TopBlockLines lines_{0};
  std::string* kept_ = nullptr;  // where the current Feed appends
  const char* run_begin_ = nullptr;
  const char* run_end_ = nullptr;
  bool keep_line_ = true;
  int64_t kept_from_ = 0;
  bool ended_ = false;
};

}  // namespace gate
