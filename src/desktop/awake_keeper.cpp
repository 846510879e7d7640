#include "desktop/awake_keeper.h"

#include "desktop/stay_awake_rule.h"
#include "player/player_core.h"

#include <QTimer>

namespace reelhome {

AwakeKeeper::AwakeKeeper(PlayerCore& core, std::unique_ptr<SleepBlocker> blocker, QObject* parent)
    : QObject(parent), _blocker(std::move(blocker)), _state(core.state())
{
    _pause_timer = new QTimer(this);
    _pause_timer->setSingleShot(true);
    connect(_pause_timer, &QTimer::timeout, this, &AwakeKeeper::_apply);
    connect(&core, &PlayerCore::state_changed, this, &AwakeKeeper::_on_state);
    // The window's close ends the core; nothing plays for us after that.
    connect(&core, &QObject::destroyed, this, &AwakeKeeper::_release);
    _apply();
}

AwakeKeeper::~AwakeKeeper()
{
    _release();
}

void AwakeKeeper::_on_state(const PlayerState& state)
{
    _state = state;
    if (state.phase != PlayerPhase::paused) {
        _paused_since.reset();
        _pause_timer->stop();
    } else if (!_paused_since) {
        _paused_since = std::chrono::steady_clock::now();
        // One more look when the pause has lasted too long, in case no
        // state arrives then (the core's poll stops with the TV's reports).
        _pause_timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(paused_wake_limit));
    }
    _apply();
}

void AwakeKeeper::_apply()
{
    const auto paused_for =
        _paused_since ? std::chrono::steady_clock::now() - *_paused_since : std::chrono::steady_clock::duration{};
    const bool wanted = should_stay_awake(_state, paused_for);
    if (wanted && !_holding) {
        _holding = true;
        _blocker->block(QStringLiteral("Playing a movie on %1").arg(_state.device_name));
    } else if (!wanted && _holding) {
        _release();
    }
}

void AwakeKeeper::_release()
{
    if (!_holding)
        return;
    _holding = false;
    _blocker->unblock();
}

}  // namespace reelhome
