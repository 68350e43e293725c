#pragma once
// The FTS-4001 addressing lines INTL, FMPT and TOPT at the top of a body.

#include <string_view>

#include "message/Address.h"
#include "message/MessageJob.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// Reads the control lines at the top of the body of job.WorkFile (open for
// reading) from offset 190, and fills Kludges and the three texts. True when an INTL line was found and the last one has a non-empty
// rest; then KludgeDest and KludgeOrig hold the addresses whose texts parse
// and stay empty otherwise. `head` holds the first bytes of the body when
// the caller has read them already, the file standing just after them.
[[nodiscard]] bool ScanKludges(MessageJob& job, IoErrorLatch& io, std::string_view head = {});

// Sets IntlLine, FmptLine and ToptLine (without line ends) for a message to
// `dest` from `orig`, and NewDest and NewOrig; a point of 0 gives an empty
// FMPT or TOPT line.
void BuildKludges(MessageJob& job, const FidoAddress& dest, const FidoAddress& orig);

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
