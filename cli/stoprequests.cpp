/*
 * Sorts stop requests by time since the first; one 1000 ms later means LeaveNow.
 */
#include "cli/stoprequests.h"

namespace cli {

StopRequests::Answer StopRequests::take(qint64 nowMs)
{
    if (!m_cleanUpBegan) {
        m_cleanUpBegan = nowMs;
        return Answer::BeginCleanUp;
    }
    return nowMs - *m_cleanUpBegan < SameRequestMs ? Answer::SameRequest : Answer::LeaveNow;
}

} // namespace cli
