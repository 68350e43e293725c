#include "message/Kludges.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "message/MessageHeader.h"
#include "message/Text.h"

namespace gate {
namespace {

constexpr char kSoh = '\001';
constexpr char kCr = '\r';
// Reads of a long top block; most are read with the header.
constexpr size_t kScanChunk = 65536;

// The keywords begin with ^A, written "\001" throughout: "\x01FMPT" would
// read as the byte 0x1F followed by "MPT".
const char* const kKeywords[3] = {"\001INTL", "\001FMPT", "\001TOPT"};

void RecordLine(MessageJob& job, int index, const std::string& rest, int64_t start,
                int64_t length) {
  std::string* texts[3] = {&job.IntlText, &job.FmptText, &job.ToptText};
  *texts[index] = rest;
  job.Kludges[index] = KludgeRange{true, start, length};
}

// Which of INTL, FMPT and TOPT a line is (its first word the keyword), or
// -1: known from its first six bytes, or from five and the line's end.
int KeywordOf(const char* bytes, size_t n) {
  if (n < 5 || (n > 5 && !IsBlank(bytes[5]))) return -1;
  for (int k = 0; k < 3; ++k)
    if (std::memcmp(bytes, kKeywords[k], 5) == 0) return k;
  return -1;
}

void ParseInto(const std::string& text, ReadAddress& target) {
  FidoAddress address;
  if (ParseAddress(text, address)) target = address;
}

}  // namespace

bool ScanKludges(MessageJob& job, IoErrorLatch& io, std::string_view head) {
  File& file = job.WorkFile;
  if (head.empty()) io.Seek(file, kHeaderSize);
  job.Kludges = {};
  job.IntlText.clear();
  job.FmptText.clear();
  job.ToptText.clear();
  job.KludgeDest.reset();
  job.KludgeOrig.reset();

  char buffer[kScanChunk];
  const char* bytes = head.data();
  size_t held = head.size(), next = 0;
  int64_t buffer_start = kHeaderSize;  // file offset of bytes[0]

  char line[kMaxText];  // the first 255 bytes of the current line
  size_t kept = 0;       // how many of them
  int64_t count = 0;     // every byte of the current line but its CR
  int64_t start = 0;     // file offset of its first byte

  for (;;) {
    if (next == held) {
      buffer_start += static_cast<int64_t>(held);
      bytes = buffer;
      held = io.ReadSome(file, buffer, sizeof buffer);
      next = 0;
      if (held == 0) break;  // end of data, or a latched failure
    }
    if (count == 0) {
      // The block ends with the first line that is not a control line; an
      // empty line is part of it.
      if (bytes[next] == kCr) {
        ++next;
        continue;
      }
      if (bytes[next] != kSoh) break;
      start = buffer_start + static_cast<int64_t>(next);
    }
    const void* cr = std::memchr(bytes + next, kCr, held - next);
    const size_t end = cr == nullptr ? held : static_cast<size_t>(static_cast<const char*>(cr) - bytes);
    const size_t n = end - next;
    const size_t room = std::min(n, kMaxText - kept);
    std::memcpy(line + kept, bytes + next, room);
    kept += room;
    count += static_cast<int64_t>(n);
    next = end;
    if (cr == nullptr) continue;  // a line that no CR closes yet
    ++next;
    // The keyword is the line's first word; its rest is the text.
    if (const int k = KeywordOf(line, std::min<size_t>(kept, 6)); k >= 0)
      RecordLine(job, k, std::string(line + 5, kept - 5), start, count + 1);
    count = 0;
    kept = 0;
  }

  if (job.IntlText.empty()) return false;

  const WordSplit intl = SplitWord(job.IntlText);
  std::string dest(intl.Word);
  const std::string_view rest = intl.Rest;
  if (!job.ToptText.empty()) dest = CutText(dest + "." + TrimBlanks(job.ToptText));
  ParseInto(dest, job.KludgeDest);

  std::string orig(SplitWord(rest).Word);
  if (!job.FmptText.empty()) orig = CutText(orig + "." + TrimBlanks(job.FmptText));
  ParseInto(orig, job.KludgeOrig);
  return true;
}

void BuildKludges(MessageJob& job, const FidoAddress& dest, const FidoAddress& orig) {
  job.NewDest = dest;
  job.NewOrig = orig;
  job.IntlLine = "\001INTL " + ShortText(dest) + " " + ShortText(orig);
  job.ToptLine = dest.Point != 0 ? "\001TOPT " + std::to_string(dest.Point) : std::string();
  job.FmptLine = orig.Point != 0 ? "\001FMPT " + std::to_string(orig.Point) : std::string();
}

namespace {

bool IsAddressingLine(const char* bytes, size_t n) { return KeywordOf(bytes, n) >= 0; }

}  // namespace

size_t AddressingFilter::Feed(std::string_view bytes, std::string* kept) {
  size_t i = 0;
  while (i < bytes.size() && !ended_) {
    const char byte = bytes[i];
    switch (state_) {
      case State::LineStart:
        line_start_ = taken_ + static_cast<int64_t>(i);
        if (byte == kCr) {  // an empty line stays, and the block goes on
          *kept += kCr;
          ++i;
        } else if (byte != kSoh) {
          ended_ = true;
          kept_from_ = line_start_;
          taken_ += static_cast<int64_t>(i);
          return i;
        } else {
          held_[0] = byte;
          held_count_ = 1;
          state_ = State::Deciding;
          ++i;
        }
        break;
      case State::Deciding:
        ++i;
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
        const char* cr = static_cast<const char*>(std::memchr(bytes.data() + i, kCr, bytes.size() - i));
        const size_t end = cr == nullptr ? bytes.size() : static_cast<size_t>(cr - bytes.data()) + 1;
        if (state_ == State::Keeping) kept->append(bytes.data() + i, end - i);
        if (cr != nullptr) state_ = State::LineStart;
        i = end;
        break;
      }
    }
  }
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
