#pragma once

#include <QtGlobal>

#include <optional>

namespace cli {

// How gromble-cli takes requests to stop: Ctrl+C, SIGTERM, a hang-up, the
// console closing. The first begins the clean-up (the running compressors
// cancelled, what they half wrote deleted) and says so. Requests that come
// within SameRequestMs of it are the same request: coreutils' timeout
// signals the program and then its process group, a service manager sends
// SIGTERM and SIGHUP together, a hasty hand presses twice. A later one comes
// from someone who saw the clean-up begin and won't wait for its end.
class StopRequests
{
public:
    static constexpr qint64 SameRequestMs = 1000;

    enum class Answer {
        BeginCleanUp,
        SameRequest, // nothing more to do
        LeaveNow,    // leave without waiting for the run's end
    };

    // A request at `nowMs`, on a clock that never goes back.
    Answer take(qint64 nowMs);

private:
    std::optional<qint64> m_cleanUpBegan;
};

} // namespace cli
