#pragma once
// The FTS-4001 addressing lines INTL, FMPT and TOPT at the top of a body.

#include "message/Address.h"
#include "message/MessageJob.h"
#include "platform/IoErrorLatch.h"

namespace gate {

// Reads the control lines at the top of the body of job.WorkFile (open for
// reading) from offset 190, and fills Kludges, AddressingLines and the three
// texts. True when an INTL line was found and the last one has a non-empty
// rest; then KludgeDest and KludgeOrig hold the addresses whose texts parse
// and stay empty otherwise.
bool ScanKludges(MessageJob& job, IoErrorLatch& io);

// Sets IntlLine, FmptLine and ToptLine (without line ends) for a message to
// `dest` from `orig`; a point of 0 gives an empty FMPT or TOPT line.
void BuildKludges(MessageJob& job, const FidoAddress& dest, const FidoAddress& orig);

}  // namespace gate
