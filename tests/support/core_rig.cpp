/*
 * Starts the simulated TVs, builds a PlayerCore on a fixed list of their receivers and waits until
 * the core lists devices, so a finished rig can cast at once. Each reported state is appended to a
 * history that ever() searches, while reaches() polls the current state. The waits run the Qt
 * event loop through wait_until.
 */
#include "support/core_rig.h"

#include "cast/fixed_receiver_platform.h"
#include "player/player_core_test_access.h"
#include "support/journey_support.h"

#include <stdexcept>

namespace reelhome::testing {

CoreRig::CoreRig() : CoreRig(Setup{}) {}

CoreRig::CoreRig(Setup setup)
{
    std::vector<DiscoveredReceiver> receivers;
    for (const Tv& tv : setup.tvs) {
        SimulatedTv::Config config;
        config.name = tv.name;
        config.loopback = true;
        config.faults = tv.faults;
        // The simulator is created first because the receiver entry that the core will list comes
        // from it.
        _tvs.push_back(std::make_unique<SimulatedTv>(config));
        receivers.push_back(_tvs.back()->receiver());
    }
    receivers.insert(receivers.end(), setup.others.begin(), setup.others.end());

    PlayerCore::Options options;
    options.cast_platform = std::make_shared<FixedReceiverPlatform>(std::move(receivers));
    options.load_wait = setup.load_wait;
    options.subtitle_reader = setup.subtitle_reader;
    _core = std::make_unique<PlayerCore>(options);
    // Connected before discovery starts, so the states it causes are in the history too.
    QObject::connect(_core.get(), &PlayerCore::state_changed,
                     [this](const PlayerState& state) { _states.push_back(state); });
    _core->discover(std::chrono::seconds(1));
    if (!wait_until([&] { return !_core->state().devices.isEmpty(); }))
        throw std::runtime_error("the core did not list the simulated TVs");
    // device() looks names up in this copy, so it does not need the core and still answers after
    // close_core().
    _devices = _core->state().devices;
}

CoreRig::~CoreRig() = default;

bool CoreRig::ever(PlayerPhase phase) const
{
    for (const PlayerState& state : _states)
        if (state.phase == phase)
            return true;
    return false;
}

bool CoreRig::reaches(PlayerPhase phase, std::chrono::milliseconds limit)
{
    // Sees the phase only at the moments it polls; a phase that came and went in between is found
    // by ever().
    return wait_until([&] { return _core->state().phase == phase; }, limit);
}

SimulatedTv& CoreRig::tv(const QString& name)
{
    for (const auto& tv : _tvs)
        if (tv->receiver().friendly_name == name)
            return *tv;
    throw std::runtime_error("the rig has no TV named " + name.toStdString());
}

CastDevice CoreRig::device(const QString& name) const
{
    for (const CastDevice& device : _devices)
        if (device.name == name)
            return device;
    throw std::runtime_error("the core lists no TV named " + name.toStdString());
}

CastRequest CoreRig::request(const QString& movie, const QString& tv) const
{
    CastRequest request;
    request.movie = movie;
    request.device = device(tv);
    return request;
}

bool CoreRig::cast(const QString& movie)
{
    test_access(*_core).cast(request(movie, tv().receiver().friendly_name));
    return reaches(PlayerPhase::playing);
}

bool CoreRig::cast_queue(const QStringList& movies)
{
    // The cast call below names just a device, so the movies have to be opened first.
    _core->open(movies);
    _core->cast(device(tv().receiver().friendly_name));
    return reaches(PlayerPhase::playing);
}

std::size_t CoreRig::tv_count(const QString& type) const
{
    return _tvs.front()->count(QStringLiteral("media"), type);
}

bool CoreRig::tv_received(const QString& type, std::size_t before)
{
    // `before` is a count taken ahead of the action under test: with 2, the wait ends at the third
    // message. With 0, a message that came earlier is enough.
    return wait_until([&] { return tv_count(type) > before; });
}

}  // namespace reelhome::testing
