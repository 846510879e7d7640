#pragma once

#include "base/seconds.h"

#include "media/conversion_plan.h"
#include "media/media_info.h"
#include "player/cast_request.h"
#include "player/player_state.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include "base/stop_token.h"

namespace reelhome {

class CastService;
class HLSTranscoder;
class LocalMediaServer;
class ProbeCache;
class SubtitleExtracts;

// Where a preparation spent its time; read by the benchmarks.
struct PreparationTimings {
    Seconds superseded{0};         // waiting for an older preparation to give way
    Seconds connect_and_probe{0};  // connect, local address, probe (overlapping)
    Seconds stop{0};               // ending the previous conversion
    Seconds subtitles{0};
    Seconds start{0};  // live conversion: ffmpeg to its first segment
    Seconds load{0};   // the TV's LOAD until playback is active
};

// What a preparation that reached the TV hands back.
struct PreparedCast {
    CastMode mode = CastMode::direct;
    ConversionPlan plan;  // live conversion only
    MediaInfo info;
    // The movie time at which the TV's stream begins: 0 in direct play, the
    // asked start when the picture is encoded, the keyframe at or before it
    // when the picture is copied.
    Seconds stream_start{0};
    // The request's text tracks (as a look on the way found them, when it
    // had none yet), the id each has on the TV, none for one the LOAD left
    // out (a stream inside the movie not read yet), and the one shown.
    std::vector<SubtitleOption> subtitles;
    std::vector<std::optional<int>> subtitle_ids;
    std::optional<int> shown_subtitle;
    PreparationTimings timings;
};

// The next step down after the TV could not play a cast sent in `mode`
// with `plan`: direct play converts, a copied picture is encoded; none when
// everything was encoded already.
std::optional<CastStep> step_after_refusal(CastMode mode, const ConversionPlan& plan);

// The TV could fetch what it was sent but not play it. `next` is the step
// a new try takes, none when nothing is left to try.
class CastRefused : public std::runtime_error {
public:
    CastRefused(const std::string& what, std::optional<CastStep> next) : std::runtime_error(what), next(next) {}
    std::optional<CastStep> next;
};

// The services a preparation drives; the core owns them.
struct CastingServices {
    std::shared_ptr<CastService> cast;
    std::shared_ptr<LocalMediaServer> server;
    std::shared_ptr<HLSTranscoder> transcoder;
    std::shared_ptr<ProbeCache> probes;
    QString subtitle_root;
    // The text streams already read out of movies, in subtitle_root; none
    // casts without the subtitles inside a movie.
    std::shared_ptr<SubtitleExtracts> subtitle_extracts;
};

// How long the LOAD waits for the subtitles inside a movie that are still
// being read; a cast that does not get them in time goes without them.
inline constexpr std::chrono::seconds inner_subtitle_patience{2};

// The whole way of one request to the TV: check the movie, connect (and let
// go of TVs no longer used), probe, choose the mode, write the subtitles,
// point the server at the content, start the conversion when needed, load
// the TV and wait until it plays. `connected` is called once the TV is
// reached (the other TVs are let go from then on), `replacing` right before
// the conversion of the cast before ends. A request that asks to find its
// subtitles gets a file beside the movie, else a text stream inside it. A
// stream inside the movie is read beside the rest, once per movie (see
// SubtitleExtracts), until it is done or `subtitle_read_stop` is triggered,
// which may outlive this preparation: a jump finds what an earlier one read.
// Throws MovieUnreadable when the movie cannot be read, OperationCancelled once `stop` is triggered, CastRefused
// when the TV could not play what it got, and the failure's message
// otherwise, after ending whatever conversion it started.
PreparedCast prepare_cast(const CastingServices& services, const CastRequest& request, StopToken stop,
                          const std::function<void()>& connected = {}, const std::function<void()>& replacing = {},
                          StopToken subtitle_read_stop = StopToken());

}  // namespace reelhome
