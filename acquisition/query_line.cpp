/*
 * Follows the one query on the line: sent() records it, take() and timedOut() end it and set
 * whether the replies are in step.
 */
#include "acquisition/query_line.h"

namespace gp {

void QueryLine::sent(int query, bool sync, int64_t nowMs) {
    query_ = query;
    sync_ = sync;
    resync_ = sync && !inStep_;
    sentMs_ = nowMs;
}

bool QueryLine::take(Fit fit) {
    if (query_ == kNone) {
        inStep_ = false;
        return false;
    }
    if (fit == Fit::Own || (sync_ && (fit == Fit::None || !resync_))) {
        query_ = kNone;
        inStep_ = true;
        return true;
    }
    inStep_ = false;
    // A sync query stays pending for its real reply.
    if (!sync_) query_ = kNone;
    return false;
}

void QueryLine::timedOut() {
    query_ = kNone;
    inStep_ = false;
}

}  // namespace gp
