/*
 * Translates a serial transaction's reply kind into the communication outcome that the statistics
 * count.
 */
#include "acquisition/rtu_outcome.h"

namespace kalvo {

CommOutcome RtuOutcome(TServerReply reply) {
    switch (reply) {
    case srNormalReply:
        return CommOutcome::Response;
    case srNone:
        return CommOutcome::TimedOut;
    case srUnmatchedReply:
        return CommOutcome::Unmatched;
    case srExceptionReply:
        return CommOutcome::Exception;
    // These two, and any value not named above, fall through to the Invalid return.
    case srInvalidFrame:
    case srUnexpectedReply:
        break;
    }
    return CommOutcome::Invalid;
}

} // namespace kalvo
