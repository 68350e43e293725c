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

inline void KludgeScanner::WholeLine(int keyword, const char* line, size_t n, int64_t start) {
  if (keyword < 0) return;
  std::string* texts[3] = {&scan_.IntlText, &scan_.FmptText, &scan_.ToptText};
  texts[keyword]->assign(line + 5, std::min(n, kMaxText) - 5);
  scan_.Lines[keyword] = KludgeRange{true, start, static_cast<int64_t>(n) + 1};
}

inline void KludgeScanner::LineKeyword(int keyword, const char* first, size_t n) {
  keyword_ = keyword;
  // The keyword is the line's first word; its rest is the text.
  if (keyword_ >= 0) text_.assign(first + 5, n - 5);
}

inline void KludgeScanner::LineBytes(const char* bytes, size_t n) {
  // Within the line's first 255 bytes: the keyword's 5, then the text.
  const size_t seen = 5 + text_.size();
  if (keyword_ < 0 || seen >= kMaxText) return;
  text_.append(bytes, std::min(n, kMaxText - seen));
}

inline void KludgeScanner::LineEnds(const char*, int64_t start, int64_t length) {
  if (keyword_ < 0) return;
  std::string* texts[3] = {&scan_.IntlText, &scan_.FmptText, &scan_.ToptText};
  texts[keyword_]->swap(text_);
  scan_.Lines[keyword_] = KludgeRange{true, start, length + 1};
  keyword_ = -1;
}

template <typename Reader>
size_t TopBlockLines::Feed(std::string_view bytes, Reader& reader) {
  const char* const data = bytes.data();
  const size_t size = bytes.size();
  size_t i = 0;
  while (i < size && !ended_) {
    if (!in_line_) {
      // The block ends with the first line that is not a control line; an
      // empty line is part of it.
      if (data[i] == kCr) {
        reader.EmptyLine(data + i);
        ++i;
        continue;
      }
      if (data[i] != kSoh) {
        ended_ = true;
        ended_at_ = at_ + static_cast<int64_t>(i);
        break;
      }
    }
    const char* cr = FindCr(data + i, data + size);
    if (!in_line_ && cr != nullptr) {
      // Mostly the whole line lies here: told at once.
      const size_t n = static_cast<size_t>(cr - data) - i;
      reader.WholeLine(KeywordOf(data + i, std::min(n, sizeof held_)), data + i, n,
                       at_ + static_cast<int64_t>(i));
      i += n + 1;
      continue;
    }
    if (!in_line_) {
      in_line_ = true;
      decided_ = false;
      held_count_ = 0;
      line_start_ = at_ + static_cast<int64_t>(i);
      line_length_ = 0;
    }
    i = FeedCutLine(data, i, cr == nullptr ? size : static_cast<size_t>(cr - data), cr != nullptr, reader);
  }
  at_ += static_cast<int64_t>(i);
  return i;
}

template <typename Reader>
size_t TopBlockLines::FeedCutLine(const char* data, size_t i, size_t stop, bool closed, Reader& reader) {
  const size_t from = i;
  if (!decided_) i = DecideKeyword(data, i, stop, closed, reader);
  if (decided_ && i < stop) {
    reader.LineBytes(data + i, stop - i);
    i = stop;
  }
  line_length_ += static_cast<int64_t>(i - from);
  if (closed && i == stop) {
    reader.LineEnds(data + stop, line_start_, line_length_);
    in_line_ = false;
    ++i;
  }
  return i;
}

template <typename Reader>
size_t TopBlockLines::DecideKeyword(const char* data, size_t i, size_t stop, bool closed,
                                    Reader& reader) {
  if (held_count_ == 0 && stop - i >= sizeof held_) {
    // The line's start lies here: decided where it stands.
    decided_ = true;
    reader.LineKeyword(KeywordOf(data + i, sizeof held_), data + i, sizeof held_);
    return i + sizeof held_;
  }
  const size_t n = std::min(stop - i, sizeof held_ - held_count_);
  std::memcpy(held_ + held_count_, data + i, n);
  held_count_ += n;
  i += n;
  if (held_count_ == sizeof held_ || (closed && i == stop)) {
    decided_ = true;
    reader.LineKeyword(KeywordOf(held_, held_count_), held_, held_count_);
  }
  return i;
}

bool KludgeScanner::Feed(std::string_view bytes) {
  static_cast<void>(lines_.Feed(bytes, *this));
  return !lines_.Ended();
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
  auto zone = [&](size_t word) {
    const uint16_t z = header.Word(word);
    return z != 0 ? z : implied_zone;
  };
  // A point line that is there decides, read as a point is read after an
  // INTL word: joined to the address and cut to a line's length. One that
  // does not read leaves the address unreadable.
  auto address = [&](FidoAddress base, const std::string& point_text, size_t point_word) -> ReadAddress {
    if (point_text.empty()) {
      base.Point = words ? header.Word(point_word) : 0;
      return base;
    }
    return Parsed(CutText(ShortText(base) + "." + TrimBlanks(point_text)));
  };
  HeaderAddressing a;
  a.Dest = address({zone(header::destZone), header.Word(header::destNet), header.Word(header::destNode), 0},
                   scan.ToptText, header::destPoint);
  a.Orig = address({zone(header::origZone), header.Word(header::origNet), header.Word(header::origNode), 0},
                   scan.FmptText, header::origPoint);
  return a;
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

size_t AddressingFilter::Feed(std::string_view bytes, std::string* kept) {
  if (ended_) return 0;
  kept_ = kept;
  const size_t taken = lines_.Feed(bytes, *this);
  EndRun();
  if (lines_.Ended()) {
    ended_ = true;
    kept_from_ = lines_.EndedAt();
  }
  return taken;
}

void AddressingFilter::Finish(std::string* kept) {
  if (ended_) return;
  ended_ = true;
  kept_from_ = lines_.At();
  if (!lines_.InLine()) return;
  // A line that no CR closes is text of the body, whatever it begins with:
  // what is held of it stays, and one being dropped stays from its start.
  const std::string_view held = lines_.Undecided();
  kept->append(held.data(), held.size());
  if (held.empty() && !keep_line_) kept_from_ = lines_.LineStart();
}

}  // namespace gate
