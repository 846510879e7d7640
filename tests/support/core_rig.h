#pragma once

#include "cast/cast_device.h"
#include "cast/discovered_receiver.h"
#include "player/player_core.h"
#include "support/simulated_tv.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace reelhome::testing {

// A casting core that finds its TVs through a fixed list, as the tests of
// the core and of its desktop front-ends drive it: simulated TVs on the
// loopback address, started with the faults they are given, and any other
// receivers a test lists (one that never answers, one that is gone). Every
// state the core reports is kept.
class CoreRig {
public:
    struct Tv {
        QString name;
        std::vector<FaultChange> faults = {};
    };
    struct Setup {
        std::vector<Tv> tvs = {{QStringLiteral("Den")}};
        std::vector<DiscoveredReceiver> others = {};  // listed after the TVs
        std::chrono::seconds load_wait = std::chrono::seconds(20);
        SubtitleExtracts::Reader subtitle_reader = {};
    };

    CoreRig();  // one TV, "Den"
    explicit CoreRig(Setup setup);
    ~CoreRig();

    PlayerCore& core() { return *_core; }
    // Ends the core as the window's close does.
    void close_core() { _core.reset(); }
    const std::vector<PlayerState>& states() const { return _states; }
    bool ever(PlayerPhase phase) const;
    bool reaches(PlayerPhase phase, std::chrono::milliseconds limit = std::chrono::seconds(60));

    SimulatedTv& tv() { return *_tvs.front(); }  // the first
    SimulatedTv& tv(const QString& name);
    CastDevice device(const QString& name) const;
    // `movie` from its start on the TV named `tv`.
    CastRequest request(const QString& movie, const QString& tv) const;

    // Casts `movie` to the first TV from its start; true once it plays.
    bool cast(const QString& movie);
    // Queues `movies` as the window's Open does and casts the first to the
    // first TV.
    bool cast_queue(const QStringList& movies);
    // Media messages of `type` the first TV received; waits for one more
    // than `before`.
    std::size_t tv_count(const QString& type) const;
    bool tv_received(const QString& type, std::size_t before = 0);

private:
    // Before the core, which goes first.
    std::vector<std::unique_ptr<SimulatedTv>> _tvs;
    std::unique_ptr<PlayerCore> _core;
    QList<CastDevice> _devices;
    std::vector<PlayerState> _states;
};

}  // namespace reelhome::testing
