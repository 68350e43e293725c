#include "message/Kludges.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "message/Text.h"

namespace gate {
namespace {

constexpr char kSoh = '\001';
constexpr char kCr = '\r';

// The keywords begin with ^A, written "\001" throughout: "\x01FMPT" would
// read as the byte 0x1F followed by "MPT".
const char* const kKeywords[3] = {"\001INTL", "\001FMPT", "\001TOPT"};

// Which of INTL, FMPT and TOPT a line is (its first word the keyword), or
// -1: known from its first six bytes, or from five and the line's end.
int KeywordOf(const char* bytes, size_t n) {
  if (n < 5 || (n > 5 && !IsBlank(bytes[5]))) return -1;
  for (int k = 0; k < 3; ++k)
    if (std::memcmp(bytes, kKeywords[k], 5) == 0) return k;
  return -1;
}

// The first CR in [from, end), or nullptr. Control lines are short, often
// under 16 bytes, where a call to memchr costs more than the search: eight
// bytes are tested at a time here, and memchr takes over past 64.
inline const char* FindCr(const char* from, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  constexpr uint64_t kCrs = kOnes * static_cast<unsigned char>(kCr);
  const char* const inline_end = from + std::min<ptrdiff_t>(end - from, 64);
  for (; inline_end - from >= 8; from += 8) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    const uint64_t x = word ^ kCrs;  // a CR byte becomes 0
    // The lowest bit set marks the first 0 byte exactly; the borrow can
    // mark bytes only after it.
    const uint64_t zeros = (x - kOnes) & ~x & kHighs;
    if (zeros == 0) continue;
    if constexpr (std::endian::native == std::endian::little) return from + std::countr_zero(zeros) / 8;
    break;
  }
  for (; from < inline_end; ++from)
    if (*from == kCr) return from;
  if (from == end) return nullptr;
  return static_cast<const char*>(std::memchr(from, kCr, static_cast<size_t>(end - from)));
}

ReadAddress Parsed(const std::string& text) {
  FidoAddress address;
  if (ParseAddress(text, address)) return address;
  return std::nullopt;
}

}  // namespace

KludgeScanner::KludgeScanner(int64_t offset) : at_(offset) {}

bool KludgeScanner::Feed(std::string_view bytes) {
  size_t next = 0;
  while (next < bytes.size() && !ended_) {
    if (count_ == 0) {
      // The block ends with the first line that is not a control line; an
      // empty line is part of it.
      if (bytes[next] == kCr) {
        ++next;
        continue;
      }
      if (bytes[next] != kSoh) {
        ended_ = true;
        break;
      }
      start_ = at_ + static_cast<int64_t>(next);
    }
    const char* cr = FindCr(bytes.data() + next, bytes.data() + bytes.size());
    const size_t end = cr == nullptr ? bytes.size() : static_cast<size_t>(cr - bytes.data());
    const size_t n = end - next;
    // A line that lies whole in these bytes is read where it stands; only
    // one cut by the end of the bytes is gathered in line_.
    const char* line = bytes.data() + next;
    size_t line_kept = std::min(n, kMaxText);
    if (count_ != 0 || cr == nullptr) {
      const size_t room = std::min(n, kMaxText - kept_);
      std::memcpy(line_ + kept_, line, room);
      kept_ += room;
      line = line_;
      line_kept = kept_;
    }
    count_ += static_cast<int64_t>(n);
    next = end;
    if (cr == nullptr) continue;  // a line that no CR closes yet
    ++next;
    // The keyword is the line's first word; its rest is the text.
    if (const int k = KeywordOf(line, std::min<size_t>(line_kept, 6)); k >= 0) {
      std::string* texts[3] = {&scan_.IntlText, &scan_.FmptText, &scan_.ToptText};
      texts[k]->assign(line + 5, line_kept - 5);
      scan_.Lines[k] = KludgeRange{true, start_, count_ + 1};
    }
    count_ = 0;
    kept_ = 0;
  }
  at_ += static_cast<int64_t>(next);
  return !ended_;
}

KludgeScan KludgeScanner::Finish() {
  KludgeScan scan = scan_;
  // A line that no CR closes is text of the body, and counts for nothing.
  scan.HasIntl = !scan.IntlText.empty();
  if (!scan.HasIntl) return scan;
  const WordSplit intl = SplitWord(scan.IntlText);
  std::string dest(intl.Word);
  if (!scan.ToptText.empty()) dest = CutText(dest + "." + TrimBlanks(scan.ToptText));
  scan.Dest = Parsed(dest);
  std::string orig(SplitWord(intl.Rest).Word);
  if (!scan.FmptText.empty()) orig = CutText(orig + "." + TrimBlanks(scan.FmptText));
  scan.Orig = Parsed(orig);
  return scan;
}

HeaderAddressing AddressesByHeader(const MessageHeader& header, const KludgeScan& scan,
                                   uint16_t implied_zone) {
  const bool words = HasZoneWords(header);
  // A point line reads as the point field of an address, as with INTL.
  auto point = [&](const std::string& text, size_t word) -> uint16_t {
    FidoAddress read;
    if (!text.empty() && ParseAddress(CutText("0:0/0." + TrimBlanks(text)), read)) return read.Point;
    return words ? header.Word(word) : 0;
  };
  auto zone = [&](size_t word) {
    const uint16_t z = header.Word(word);
    return z != 0 ? z : implied_zone;
  };
  HeaderAddressing a;
  a.Dest = {zone(header::destZone), header.Word(header::destNet), header.Word(header::destNode),
            point(scan.ToptText, header::destPoint)};
  a.Orig = {zone(header::origZone), header.Word(header::origNet), header.Word(header::origNode),
            point(scan.FmptText, header::origPoint)};
  return a;
}

KludgeScan ScanKludges(std::string_view body) {
  KludgeScanner scanner;
  static_cast<void>(scanner.Feed(body));
  return scanner.Finish();
}

NewKludges BuildKludges(const FidoAddress& dest, const FidoAddress& orig) {
  NewKludges lines;
  lines.Dest = dest;
  lines.Orig = orig;
  lines.IntlLine = "\001INTL " + ShortText(dest) + " " + ShortText(orig);
  lines.ToptLine = dest.Point != 0 ? "\001TOPT " + std::to_string(dest.Point) : std::string();
  lines.FmptLine = orig.Point != 0 ? "\001FMPT " + std::to_string(orig.Point) : std::string();
  return lines;
}

namespace {

bool IsAddressingLine(const char* bytes, size_t n) { return KeywordOf(bytes, n) >= 0; }

}  // namespace

size_t AddressingFilter::Feed(std::string_view bytes, std::string* kept) {
  size_t i = 0;
  // Whole lines that stay are gathered as one run of these bytes, appended
  // when a dropped line or the end of the bytes ends it.
  size_t run = 0;
  auto end_run = [&] {
    kept->append(bytes.data() + run, i - run);
    run = i;
  };
  while (i < bytes.size() && !ended_) {
    const char byte = bytes[i];
    switch (state_) {
      case State::LineStart: {
        line_start_ = taken_ + static_cast<int64_t>(i);
        if (byte == kCr) {  // an empty line stays, and the block goes on
          ++i;
          break;
        }
        if (byte != kSoh) {
          end_run();
          ended_ = true;
          kept_from_ = line_start_;
          taken_ += static_cast<int64_t>(i);
          return i;
        }
        const char* cr = FindCr(bytes.data() + i, bytes.data() + bytes.size());
        if (cr != nullptr) {  // the whole line is here
          const size_t n = static_cast<size_t>(cr - bytes.data()) - i;
          if (IsAddressingLine(bytes.data() + i, std::min<size_t>(n, sizeof held_))) {
            end_run();
            run = i + n + 1;
          }
          i += n + 1;
          break;
        }
        end_run();
        held_[0] = byte;
        held_count_ = 1;
        state_ = State::Deciding;
        run = ++i;
        break;
      }
      case State::Deciding:
        run = ++i;  // held, not part of a run
        if (byte == kCr) {
          if (!IsAddressingLine(held_, held_count_)) {
            kept->append(held_, held_count_);
            *kept += kCr;
          }
          state_ = State::LineStart;
          break;
        }
        held_[held_count_++] = byte;
        if (held_count_ == sizeof held_) {
          if (IsAddressingLine(held_, held_count_)) {
            state_ = State::Dropping;
          } else {
            kept->append(held_, held_count_);
            state_ = State::Keeping;
          }
        }
        break;
      case State::Keeping:
      case State::Dropping: {
        const char* cr = FindCr(bytes.data() + i, bytes.data() + bytes.size());
        const size_t end = cr == nullptr ? bytes.size() : static_cast<size_t>(cr - bytes.data()) + 1;
        if (state_ == State::Keeping) kept->append(bytes.data() + i, end - i);
        if (cr != nullptr) state_ = State::LineStart;
        i = end;
        run = i;
        break;
      }
    }
  }
  if (state_ == State::LineStart) end_run();
  taken_ += static_cast<int64_t>(i);
  return i;
}

void AddressingFilter::Finish(std::string* kept) {
  if (ended_) return;
  ended_ = true;
  kept_from_ = taken_;
  // A line that no CR closes is text of the body, whatever it begins with.
  if (state_ == State::Deciding) kept->append(held_, held_count_);
  if (state_ == State::Dropping) kept_from_ = line_start_;
}

}  // namespace gate
