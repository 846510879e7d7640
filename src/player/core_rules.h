#pragma once

#include "cast/cast_device.h"
#include "cast/cast_status.h"
#include "cast/media_command.h"
#include "player/cast_preparation.h"
#include "player/cast_request.h"
#include "player/player_event.h"
#include "player/player_state.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace reelhome {

// The casting core's rules, apart from its threads: what the core knows, the
// commands and the news that reach it, and what it must then do. `PlayerCore`
// feeds every command and every result of its threads through
// `apply_rules` and carries out the effects; nothing else changes what it
// knows, so every rule can be checked with a table and no process.

// What the core knows: the state its front-ends see, and what lies behind it.
struct CoreModel {
    PlayerState state;

    // The request that plays on the TV, the TV whose status is followed, and
    // the movie time at which the TV's stream begins.
    std::optional<CastRequest> playing;
    std::optional<CastDevice> device;
    Seconds offset{0};
    // The text tracks the LOAD of what plays listed, with their ids on the
    // TV: choosing one of them needs no new LOAD.
    std::vector<std::pair<SubtitleOption, int>> loaded_subtitles;
    // The probe's duration of the movie that plays, when known.
    std::optional<Seconds> movie_duration;

    // The preparation on its way, named by its number; results of any other
    // number are for work that was replaced.
    std::optional<CastRequest> pending;
    std::uint64_t generation = 0;
    bool pending_connected = false;                // it reached its TV, and let go of the others
    bool pending_replaced = false;                 // it ended the conversion before it
    bool pending_from_queue = false;               // the queue chose it, not a Cast click
    int pending_direction = 1;                     // which way the queue went to it: Previous is -1
    PlayerPhase phase_before = PlayerPhase::idle;  // of what played when it began

    // How far the stream that plays has got on the TV, and the step to take
    // when the TV gives up on it early.
    Seconds played{0};
    std::optional<CastStep> step_if_unplayable;
    // Set while the movie that plays may still end on the TV.
    bool watching = false;
    // Play or Pause asked while a cast or restart was on its way.
    std::optional<bool> wish_playing;
    // A seek sent to the TV that its status has not shown yet, and how many
    // more reports may pass before it counts as landed anyway.
    std::optional<Seconds> seek_target;
    int seek_reports_left = 0;
    // ffmpeg ended before the end of the movie; the TV plays what it made.
    bool conversion_died = false;
    // The next movie in the queue was probed ahead of its turn.
    bool next_warmed = false;

    bool closed = false;
};

namespace input {
// Commands from the front-ends.
struct Discover {
    std::chrono::steady_clock::duration timeout = std::chrono::seconds(8);
};
struct SetQueue {
    std::vector<QueueItem> items;
};
struct AppendQueue {
    std::vector<QueueItem> items;
};
struct RemoveItem {
    int index = -1;
};
// Adds the file to the movie's tracks and shows it.
struct ChooseSubtitleFile {
    QString file;
};
// One of the current movie's tracks, by its place in its list; none is Off.
struct ChooseSubtitle {
    std::optional<int> index;
};
struct SetSubtitleDelay {
    Seconds delay{0};
};
// One of the current movie's sound tracks, counted among them.
struct ChooseSound {
    int index = 0;
};
struct Cast {
    CastDevice device;
};
struct Seek {
    Seconds target{0};
};
// `now` is the TV's status read at the moment of the jump.
struct Jump {
    Seconds offset{0};
    CastStatus now;
};
struct Play {};
struct Pause {};
struct TogglePlayback {};
struct Stop {};
struct Next {};
struct Previous {};
struct StartOver {};
struct SetSubtitleLook {
    SubtitleLook look;
};
struct SetRememberPositions {
    bool on = true;
};
struct Close {};
// News from the core's threads and the TV.
struct DevicesFound {
    QList<CastDevice> devices;
};
struct DiscoveryFailed {
    QString message;
};
struct TracksFound {
    QString movie;
    FoundTracks tracks;
    std::vector<AudioStream> sounds;
};
struct Connected {
    std::uint64_t generation = 0;
};
struct Replacing {
    std::uint64_t generation = 0;
};
struct Prepared {
    std::uint64_t generation = 0;
    PreparedCast prepared;
};
struct Failed {
    std::uint64_t generation = 0;
    QString message;
    std::optional<CastStep> next;  // the step a new try takes when the TV refused it
    bool unreadable = false;       // the movie file could not be read
    QString reason;                // why, without the file's name
};
// `elapsed` is the time since the report before.
struct Status {
    CastStatus status;
    Seconds elapsed{1};
};
struct ConversionInterrupted {
    QString message;
};
struct ConversionDied {
    QString message;
};
// The text stream inside `movie` could not be read; its casts go on without it.
struct InnerSubtitlesUnreadable {
    QString movie;
};
}  // namespace input

using CoreInput =
    std::variant<input::Discover, input::SetQueue, input::AppendQueue, input::RemoveItem, input::ChooseSubtitleFile,
                 input::ChooseSubtitle, input::SetSubtitleDelay, input::ChooseSound, input::Cast, input::Seek,
                 input::Jump, input::Play, input::Pause, input::TogglePlayback, input::Stop, input::Next,
                 input::Previous, input::StartOver, input::SetSubtitleLook, input::SetRememberPositions, input::Close,
                 input::DevicesFound, input::DiscoveryFailed, input::TracksFound, input::Connected, input::Replacing,
                 input::Prepared, input::Failed, input::Status, input::ConversionInterrupted, input::ConversionDied,
                 input::InnerSubtitlesUnreadable>;

namespace effect {
// Cancels the preparation on its way and starts this one.
struct Prepare {
    CastRequest request;
    std::uint64_t generation = 0;
};
struct CancelPreparation {};
struct DeviceCommand {
    CastDevice device;
    MediaCommand command;
    bool operator==(const DeviceCommand&) const = default;
};
// Ends the conversion in the background.
struct StopConversion {};
// The TV's time in the stream of the conversion that plays.
struct Playhead {
    Seconds stream_position{0};
};
struct RememberPosition {
    QString movie;
    Seconds position{0};
};
struct ForgetPosition {
    QString movie;
};
// Probes the next movie before its turn, and looks for a text stream
// inside it when it still needs one, so it follows without a wait.
struct WarmUp {
    QString movie;
    bool look_inside = false;
};
struct LookForSubtitles {
    QString movie;
};
struct Discover {
    std::chrono::steady_clock::duration timeout = std::chrono::seconds(8);
};
struct Tell {
    PlayerEvent event;
};
}  // namespace effect

using CoreEffect =
    std::variant<effect::Prepare, effect::CancelPreparation, effect::DeviceCommand, effect::StopConversion,
                 effect::Playhead, effect::RememberPosition, effect::ForgetPosition, effect::WarmUp,
                 effect::LookForSubtitles, effect::Discover, effect::Tell>;

struct CoreReaction {
    CoreModel model;
    std::vector<CoreEffect> effects;
};

CoreReaction apply_rules(CoreModel model, const CoreInput& input);

// The movie time a seek to `target` goes to: never before the start, and
// for a movie of known length never so near its end that nothing is left
// to play (a conversion that starts at the end makes no stream).
Seconds clamp_seek_target(Seconds target, Seconds duration, CastMode mode);

}  // namespace reelhome
