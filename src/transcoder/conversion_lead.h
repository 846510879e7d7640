#pragma once

#include "base/seconds.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace reelhome {

class ChildProcess;

// How far a conversion may run ahead of the TV. Copying the picture makes
// ffmpeg far faster than real time, and every segment it writes stays in the
// temporary folder (often RAM-backed) until the conversion ends.
struct LeadPolicy {
    Seconds ahead_limit{180};   // film past the playhead that holds ffmpeg
    Seconds resume_below{120};  // ...and the lead under which it runs again
    std::chrono::milliseconds interval{500};
};

// Whether ffmpeg should be held now, given how much is converted so far and
// the TV's position in the stream. Between the two bounds the current state
// stays, so ffmpeg is not stopped and started on every segment.
bool should_suspend(Seconds produced, Seconds playhead, bool suspended_now, const LeadPolicy& policy);

// Keeps a conversion's ffmpeg at most a few minutes of film ahead of the TV
// by stopping and continuing it (SIGSTOP/SIGCONT), on a thread of its own
// that reads the playlist every interval. Nothing is held before the lead
// exceeds the limit, so the first segments come as fast as ffmpeg makes them.
class ConversionLead {
public:
    ConversionLead(std::shared_ptr<ChildProcess> child, QString playlist_path, LeadPolicy policy);
    // Stops watching and lets a held ffmpeg run again, so that ending it
    // (SIGTERM) or waiting for it works.
    ~ConversionLead();

    ConversionLead(const ConversionLead&) = delete;
    ConversionLead& operator=(const ConversionLead&) = delete;

    // The TV's position from the start of this stream.
    void set_playhead(Seconds stream_position);
    bool suspended() const;

private:
    void _watch();

    const std::shared_ptr<ChildProcess> _child;
    const QString _playlist_path;
    const LeadPolicy _policy;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _leaving = false;
    bool _suspended = false;
    Seconds _playhead{0};
    std::thread _thread;
};

}  // namespace reelhome
