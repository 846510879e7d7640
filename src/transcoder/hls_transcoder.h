#pragma once

#include "base/seconds.h"

#include "media/conversion_plan.h"
#include "transcoder/conversion_lead.h"
#include "transcoder/free_space_guard.h"
#include "transcoder/transcode_error.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include "base/stop_token.h"

namespace reelhome {

class ChildProcess;
class LogBuffer;

// The encoder answer for VA-API: this, then the render node to open.
inline const QString vaapi_encoder_prefix = QStringLiteral("h264_vaapi@");
class OwnedTempDirectory;

// Runs ffmpeg to turn a movie, from a start time on, into an HLS event
// playlist in a private temporary directory: ~4 s segments when the picture
// is encoded, the film's keyframe spacing when it is copied; MPEG-TS
// segments, or fragmented MP4 (with an "init.mp4" header) when the plan
// asks, as HEVC needs.
class HLSTranscoder {
public:
    HLSTranscoder();   // does no work
    ~HLSTranscoder();  // stops a running conversion

    HLSTranscoder(const HLSTranscoder&) = delete;
    HLSTranscoder& operator=(const HLSTranscoder&) = delete;

    // Returns the playlist path once the playlist and a first non-empty
    // segment exist (for fragmented MP4, their header too). Throws
    // TranscodeError (also when the temporary location has too little free
    // space), std::system_error (ffmpeg cannot be started), ProcessTimeout
    // (the encoder listing hung) or std::runtime_error("Transcoder has not
    // started") when a stop or another start from a different thread
    // replaced this conversion meanwhile, and OperationCancelled once `stop`
    // is triggered (the conversion is then left for the next stop to end).
    // `plan` says which streams are copied, which sound plays and how the
    // segments are cut; by default everything is encoded into MPEG-TS and
    // the first sound plays. In fragmented MP4 a sound the plan copies is
    // converted all the same unless it is stereo AAC (the movie is probed).
    QString start(const QString& source, Seconds start_at = Seconds(0),
                  std::chrono::steady_clock::duration timeout = std::chrono::seconds(35), StopToken stop = {},
                  const ConversionPlan& plan = {});
    // Ends ffmpeg (SIGTERM, 3 s, SIGKILL, 2 s) and removes the directory;
    // also waits, bounded, for conversions still ending after
    // `stop_without_waiting`. Throws ProcessTimeout when an ffmpeg outlives
    // its SIGKILL by 2 s, or when an earlier conversion's folder is still
    // being removed at the end of that wait; its text says which.
    void stop();
    // Ends the conversion at once for every caller (its directory is no
    // longer served, a start waiting on it gives up) and sends ffmpeg its
    // SIGTERM, but leaves the wait for its end and the directory's removal
    // to a thread of its own. `start` does this with the conversion before.
    void stop_without_waiting();

    // Throws std::runtime_error("Transcoder has not started").
    QString output_directory() const;

    // Lists ffmpeg's encoders once per ffmpeg path for the life of the
    // program; `start` then finds the answer ready. Failures are left for
    // `start` to meet and report.
    static void warm_encoder_listing();
    // Runs the listing every time; `start` goes through the shared cache.
    // VA-API is chosen only when a render node under `render_nodes` exists
    // and a one-second trial encode on it works; its answer names the node
    // after `vaapi_encoder_prefix`.
    static QString select_encoder(const QString& ffmpeg, const QString& render_nodes = QStringLiteral("/dev/dri"));
    // The full ffmpeg argument vector, program path first.
    static std::vector<QString> command_line(const QString& ffmpeg, const QString& source, Seconds source_offset,
                                             const QString& encoder, const QString& output_directory,
                                             const ConversionPlan& plan = {});
    // Fixed-point text with exactly three decimals, ties to even.
    static QString format_offset(Seconds offset);

    // Once per conversion that ran low on free space and was ended for it:
    // what to tell the user. None otherwise.
    std::optional<QString> take_interruption();
    // Once per conversion whose ffmpeg ended on its own before the end of
    // the movie (killed, or crashed on a damaged stretch): what to tell the
    // user. The playlist is closed first, so the TV plays what was made and
    // then reports the movie's end instead of waiting at its edge.
    std::optional<QString> take_early_end();
    // Replaces how free space is measured and how much must stay free; for
    // conversions started afterwards.
    void set_free_space_policy(FreeSpacePolicy policy);
    // How far a conversion may run ahead of the TV; for conversions started
    // afterwards.
    void set_lead_policy(LeadPolicy policy);
    // The TV's position in the current conversion's stream, in seconds from
    // its start: ffmpeg is held once it is a few minutes of film ahead.
    void set_playhead(Seconds stream_position);
    // True while the current conversion is held for being far enough ahead.
    bool held_for_lead() const;
    // The movie time at which the stream of the conversion `start` last
    // returned begins: the asked start when the picture is encoded (or
    // copied from the beginning), else where ffmpeg's copy of it really
    // begins, which may be a keyframe before the one the file's index points
    // at. None before such a start returns, and when a copy's beginning could
    // not be learned.
    std::optional<Seconds> stream_start() const;

    // How long the encoder listing may run (10 s).
    static std::chrono::milliseconds encoder_listing_limit();

    struct Ending;

private:
    friend class HLSTranscoderTestAccess;

    // Called on the thread that ends a replaced conversion, right before it
    // removes the folder; tests hold a removal there to make it slow.
    static void set_removal_pause(std::function<void()> pause);
    // Tests shorten the encoder listing's limit.
    static void set_encoder_listing_limit(std::chrono::milliseconds limit);

    // Body of the reader thread: drains `child`'s error output into `lines`
    // until the pipe ends or `closing` is set. It owns what it touches, so it
    // may outlive the transcoder that started it.
    static void _collect_log(std::shared_ptr<ChildProcess> child, std::shared_ptr<LogBuffer> lines,
                             std::shared_ptr<const std::atomic<bool>> closing);

    struct Conversion;
    // Takes the current conversion away from every caller.
    Conversion _detach();
    // Waits, bounded, for every conversion ending in the background; none
    // when all have ended, else what kept one of them.
    std::optional<const char*> _wait_for_endings(std::chrono::milliseconds limit);

    // Throws "Transcoder has not started" once a stop or another start has
    // replaced the conversion that `generation` stands for.
    void _ensure_current(std::uint64_t generation) const;

    // Guards every field below; held only for copies and swaps, never across
    // a sleep, a wait for a child or the encoder listing.
    mutable std::mutex _mutex;
    std::shared_ptr<ChildProcess> _process;
    // Locked while it lives, so instances starting meanwhile leave it alone.
    std::shared_ptr<OwnedTempDirectory> _temp_root;
    std::shared_ptr<FreeSpaceGuard> _space_guard;
    FreeSpacePolicy _space_policy;
    std::shared_ptr<ConversionLead> _lead;
    LeadPolicy _lead_policy;
    bool _interruption_taken = false;
    bool _early_end_taken = false;
    std::optional<Seconds> _stream_start;
    std::thread _log_thread;
    std::shared_ptr<LogBuffer> _log;  // what `_log_thread` fills
    // Bumped by every stop and start, so a start can tell it was superseded.
    std::uint64_t _generation = 0;
    std::shared_ptr<std::atomic<bool>> _closing;
    // Shared with the threads that end earlier conversions, which may
    // outlive this object.
    std::shared_ptr<Ending> _endings;
};

}  // namespace reelhome
