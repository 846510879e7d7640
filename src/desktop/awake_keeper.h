#pragma once

#include "desktop/sleep_blocker.h"
#include "player/player_state.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace reelhome {

class PlayerCore;

// Keeps the computer awake while the TV plays a movie of ours, following
// `should_stay_awake` over the core's states; lets go at Stop, the end, a
// failure, after a long pause, and when the core or this object goes.
// Lives on the GUI thread with the core.
class AwakeKeeper : public QObject {
    Q_OBJECT
public:
    AwakeKeeper(PlayerCore& core, std::unique_ptr<SleepBlocker> blocker, QObject* parent = nullptr);
    ~AwakeKeeper() override;

    bool holding() const { return _holding; }

private:
    void _on_state(const PlayerState& state);
    void _apply();
    void _release();

    std::unique_ptr<SleepBlocker> _blocker;
    QTimer* _pause_timer = nullptr;
    PlayerState _state;
    std::optional<std::chrono::steady_clock::time_point> _paused_since;
    bool _holding = false;
};

}  // namespace reelhome
