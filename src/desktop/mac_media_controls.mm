#include "desktop/mac_media_controls.h"

#include "player/player_core.h"

#include <functional>
#include <utility>
#include <vector>

#import <Foundation/Foundation.h>
#import <MediaPlayer/MediaPlayer.h>

// Compiled with ARC: the handler tokens below are released with Targets.
namespace reelhome {

struct MacMediaControls::Targets {
    // Each command with the token its handler was added under.
    std::vector<std::pair<MPRemoteCommand*, id>> handlers;
};

namespace {

// Runs `command` on the GUI thread, where the core lives, whichever thread
// the system calls the handler on; dropped once the controls are gone. As
// with MPRIS, only a cast on its way or playing is there to control.
MPRemoteCommandHandlerStatus on_gui_thread(QObject* controls, PlayerCore* core,
                                           std::function<void(PlayerCore&)> command)
{
    QMetaObject::invokeMethod(
        controls,
        [core, command = std::move(command)] {
            const PlayerPhase phase = core->state().phase;
            if (phase == PlayerPhase::preparing || phase == PlayerPhase::playing || phase == PlayerPhase::paused)
                command(*core);
        },
        Qt::QueuedConnection);
    return MPRemoteCommandHandlerStatusSuccess;
}

}  // namespace

MacMediaControls::MacMediaControls(PlayerCore& core, QObject* parent)
    : QObject(parent), _core(core), _targets(std::make_unique<Targets>())
{
    MPRemoteCommandCenter* center = [MPRemoteCommandCenter sharedCommandCenter];
    PlayerCore* target = &core;
    QObject* self = this;
    const auto add = [this](MPRemoteCommand* command, MPRemoteCommandHandlerStatus (^handler)(MPRemoteCommandEvent*)) {
        command.enabled = YES;
        _targets->handlers.emplace_back(command, [command addTargetWithHandler:handler]);
    };
    add(center.togglePlayPauseCommand, ^(MPRemoteCommandEvent*) {
      return on_gui_thread(self, target, [](PlayerCore& core) { core.toggle_playback(); });
    });
    add(center.playCommand, ^(MPRemoteCommandEvent*) {
      return on_gui_thread(self, target, [](PlayerCore& core) { core.play(); });
    });
    add(center.pauseCommand, ^(MPRemoteCommandEvent*) {
      return on_gui_thread(self, target, [](PlayerCore& core) { core.pause(); });
    });
    add(center.stopCommand, ^(MPRemoteCommandEvent*) {
      return on_gui_thread(self, target, [](PlayerCore& core) { core.stop(); });
    });
    center.skipForwardCommand.preferredIntervals = @[ @30 ];
    add(center.skipForwardCommand, ^(MPRemoteCommandEvent*) {
      return on_gui_thread(self, target, [](PlayerCore& core) { core.jump(30); });
    });
    center.skipBackwardCommand.preferredIntervals = @[ @15 ];
    add(center.skipBackwardCommand, ^(MPRemoteCommandEvent*) {
      return on_gui_thread(self, target, [](PlayerCore& core) { core.jump(-15); });
    });
    add(center.changePlaybackPositionCommand, ^(MPRemoteCommandEvent* event) {
      const double position = ((MPChangePlaybackPositionCommandEvent*)event).positionTime;
      return on_gui_thread(self, target, [position](PlayerCore& core) { core.seek(position); });
    });
    connect(&core, &PlayerCore::state_changed, this, &MacMediaControls::_on_state);
}

MacMediaControls::~MacMediaControls()
{
    for (const auto& [command, token] : _targets->handlers)
        [command removeTarget:token];
    [MPNowPlayingInfoCenter defaultCenter].nowPlayingInfo = nil;
    [MPNowPlayingInfoCenter defaultCenter].playbackState = MPNowPlayingPlaybackStateStopped;
}

void MacMediaControls::_on_state(const PlayerState& state)
{
    MPNowPlayingInfoCenter* center = [MPNowPlayingInfoCenter defaultCenter];
    const bool ours = state.phase == PlayerPhase::preparing || state.phase == PlayerPhase::playing ||
                      state.phase == PlayerPhase::paused;
    const QueueItem* item = _core.state().current_item();
    if (!ours || !item) {
        center.nowPlayingInfo = nil;
        center.playbackState = MPNowPlayingPlaybackStateStopped;
        return;
    }
    const bool playing = state.phase != PlayerPhase::paused;
    NSMutableDictionary* info = [NSMutableDictionary dictionary];
    info[MPMediaItemPropertyTitle] = item->title().toNSString();
    info[MPNowPlayingInfoPropertyElapsedPlaybackTime] = @(state.position);
    info[MPNowPlayingInfoPropertyPlaybackRate] = @(playing ? 1.0 : 0.0);
    if (state.duration > 0.0)
        info[MPMediaItemPropertyPlaybackDuration] = @(state.duration);
    center.nowPlayingInfo = info;
    center.playbackState = playing ? MPNowPlayingPlaybackStatePlaying : MPNowPlayingPlaybackStatePaused;
}

}  // namespace reelhome
