#pragma once

#include "cast/cast_device.h"
#include "player/player_core.h"
#include "sim_process.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace reelhome::testing {

// Movies made once for the whole binary: one the TV plays as it is, one
// that needs live conversion; two minutes each.
struct RigMovies {
    QTemporaryDir folder;
    QString direct;
    QString live;
};
const RigMovies& rig_movies();

// A casting core and one simulated TV on the loopback address, found
// through a fixed list; `tell_tv` writes a line to the TV's control file.
class CoreRig {
public:
    explicit CoreRig(std::chrono::seconds load_wait = std::chrono::seconds(20));
    ~CoreRig();

    PlayerCore& core() { return *_core; }
    // Ends the core as the window's close does.
    void close_core() { _core.reset(); }
    const SimLog& tv_log() const { return _tv->log(); }
    void tell_tv(const QString& line);
    // Casts `movie` to the TV from its start; true once it plays.
    bool cast(const QString& movie);
    // Queues `movies` as the window's Open does and casts the first.
    bool cast_queue(const QStringList& movies);
    bool reaches(PlayerPhase phase, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits for one more media message of `type` than `before`.
    bool tv_received(const QString& type, std::size_t before = 0);
    std::size_t tv_count(const QString& type) const;

private:
    QTemporaryDir _control_dir;
    QString _control;
    std::unique_ptr<SimProcess> _tv;
    CastDevice _device;
    std::unique_ptr<PlayerCore> _core;
};

}  // namespace reelhome::testing
