#pragma once
// The FTS-4001 addressing lines INTL, FMPT and TOPT at the top of a body.

#include <string_view>

#include "message/Address.h"
#include "message/MessageJob.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// Reads the control lines at the top of the body of job.WorkFile (open for
// reading) from offset 190, and fills Kludges, AddressingLines and the three
// texts. True when an INTL line was found and the last one has a non-empty
// rest; then KludgeDest and KludgeOrig hold the addresses whose texts parse
// and stay empty otherwise. `head` holds the first bytes of the body when
// the caller has read them already, the file standing just after them.
[[nodiscard]] bool ScanKludges(MessageJob& job, IoErrorLatch& io, std::string_view head = {});

// Sets IntlLine, FmptLine and ToptLine (without line ends) for a message to
// `dest` from `orig`, and NewDest and NewOrig; a point of 0 gives an empty
// FMPT or TOPT line.
void BuildKludges(MessageJob& job, const FidoAddress& dest, const FidoAddress& orig);

}  // namespace gate
