#pragma once

#include "player/player_state.h"

#include <QObject>

#include <memory>

namespace reelhome {

class PlayerCore;

// The macOS Now Playing controls of one window's core: the media keys, the
// Control Center's player and AirPods' taps reach the core's commands
// through MPRemoteCommandCenter, and MPNowPlayingInfoCenter shows the movie,
// its position and whether it plays. Built only on Apple; lives on the GUI
// thread, where every command is carried out.
class MacMediaControls : public QObject {
    Q_OBJECT
public:
    explicit MacMediaControls(PlayerCore& core, QObject* parent = nullptr);
    ~MacMediaControls() override;

private:
    void _on_state(const PlayerState& state);

    struct Targets;
    PlayerCore& _core;
    std::unique_ptr<Targets> _targets;
};

}  // namespace reelhome
