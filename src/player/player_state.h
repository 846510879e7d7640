#pragma once

#include "base/seconds.h"

#include "cast/cast_device.h"
#include "cast/subtitle_look.h"
#include "media/embedded_subtitles.h"
#include "media/media_info.h"
#include "player/subtitle_option.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

namespace reelhome {

enum class PlayerPhase {
    idle,       // nothing cast yet
    preparing,  // a cast or a restart is on its way to the TV
    playing,
    paused,
    stopped,  // the person pressed Stop
    ended,    // the TV ended the movie; `ending` says how
    failed,   // the cast could not start; `failure` says why
};

enum class CastMode { direct, live };

// How a movie that played ended on the TV.
enum class CastEnding {
    finished,            // it played to the end
    unplayable,          // the TV could not decode or fetch it
    stopped_on_tv,       // stopped from the TV or another sender
    taken_over,          // another app took the screen
    connection_lost,     // the TV can no longer be reached
    conversion_stopped,  // ffmpeg ended early; the TV played what it had made
};

// One movie in the queue, and its tracks as far as they are known.
struct QueueItem {
    QString movie;
    // Every text track the TV may be sent for it: the subtitle files beside
    // it, one chosen by hand, and the text streams inside it.
    std::vector<SubtitleOption> subtitles;
    // Streams of pictures inside it, which the TV cannot be sent.
    std::vector<SubtitleStream> picture_subtitles;
    // Which of `subtitles` shows; none is Off.
    std::optional<int> shown_subtitle;
    // The person chose the track (or Off): a later look keeps that choice.
    bool subtitles_chosen = false;
    // Positive shows the cues later.
    Seconds subtitle_delay{0};
    // Its sound tracks, once looked at, and the one the person chose among
    // them; none plays the default.
    std::vector<AudioStream> sounds;
    std::optional<int> sound;
    // Where the movie was stopped last time, when that is remembered.
    std::optional<Seconds> resume_at;
    // A look at the movie's tracks has answered, whether it found any or not.
    bool looked_inside = false;

    const SubtitleOption* shown() const;
    // The file name, which is what the TV and the window show.
    QString title() const;
    bool operator==(const QueueItem&) const = default;
};

// Everything the casting core tells its front-ends, as one value.
struct PlayerState {
    PlayerPhase phase = PlayerPhase::idle;
    // While preparing: the movie time a restart of what plays starts at;
    // none for a new cast.
    std::optional<Seconds> restart_at;
    std::optional<CastEnding> ending;
    QString failure;
    // The mode of the movie that plays, or played last.
    std::optional<CastMode> mode;
    // The TV the latest cast went to.
    QString device_name;
    // True once a connected TV has reported its status.
    bool device_reported = false;
    // The TV could not play the movie as it was sent, and it is on its way
    // again, converted.
    bool stepping_down = false;
    // A restart is on its way: play and pause wait for it to land.
    bool controls_held = false;
    // Movie time in seconds, and the TV's volume (0..1), as last reported.
    Seconds position{0};
    Seconds duration{0};  // 0 when unknown
    double volume = 0.5;

    // The movies to play in order, and the one chosen or playing; -1 when
    // the queue is empty.
    std::vector<QueueItem> queue;
    int current = -1;
    // The movie that plays started where it was stopped last time, at this
    // movie time; "Start over" plays it from the beginning.
    std::optional<Seconds> resumed_from;
    // "Remember where I stopped".
    bool remember_positions = true;
    // How the TV draws the subtitles; kept across runs.
    SubtitleLook subtitle_look;

    // The TVs the last discovery found, and whether one is under way.
    QList<CastDevice> devices;
    bool discovering = false;
    QString discovery_failure;  // empty when the last one worked
    int discoveries = 0;        // how many have ended

    // A line for the status: a conversion ended early (the disk is nearly
    // full, ffmpeg stopped), or a queued movie that was skipped.
    QString notice;

    bool preparing_new_cast() const { return phase == PlayerPhase::preparing && !restart_at; }
    const QueueItem* current_item() const;
    bool has_next() const { return current >= 0 && current + 1 < static_cast<int>(queue.size()); }
    bool has_previous() const { return current > 0 && current < static_cast<int>(queue.size()); }
    bool operator==(const PlayerState&) const = default;
};

}  // namespace reelhome

Q_DECLARE_METATYPE(reelhome::PlayerState)
