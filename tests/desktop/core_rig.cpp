/*
 * Builds a casting core and a simulated TV in its own process, and lets tests cast to it and wait
 * for results. The constructor makes the control file, starts the TV, then hands its uuid and port
 * to a core whose platform lists that one receiver. Tests steer the TV through the control file
 * and read its log to see which messages arrived.
 */
#include "core_rig.h"

#include "cast/fixed_receiver_platform.h"
#include "journey_support.h"
#include "player/player_core_test_access.h"
#include "test_movies.h"

#include <QFile>

#include <stdexcept>

namespace reelhome::testing {

const RigMovies& rig_movies()
{
    // Made at the first call and kept until the process ends, so tests may hold on to the
    // reference.
    static const RigMovies* made = [] {
        auto* movies = new RigMovies;
        movies->direct = movies->folder.filePath(QStringLiteral("Direct.mp4"));
        movies->live = movies->folder.filePath(QStringLiteral("Live.mkv"));
        MovieMaker maker;
        MovieRecipe recipe;
        recipe.seconds = 120;
        maker.start(movies->direct, recipe);
        // The recipe is reused, so the two movies differ in audio codec and container alone.
        recipe.audio_codec = QStringLiteral("ac3");
        maker.start(movies->live, recipe);
        maker.wait_all();
        return movies;
    }();
    return *made;
}

CoreRig::CoreRig(std::chrono::seconds load_wait) : _control(_control_dir.filePath(QStringLiteral("control")))
{
    // The temporary QFile closes at once, leaving an empty file in place before the simulator is
    // given its path.
    QFile(_control).open(QIODevice::WriteOnly);
    SimProcess::Config config;
    config.name = QStringLiteral("Den");
    config.extra_arguments = {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--no-announce"),
                              QStringLiteral("--control"), _control};
    _tv = std::make_unique<SimProcess>(QStringLiteral(REELHOME_SIM_BINARY), config);
    DiscoveredReceiver receiver;
    receiver.uuid = _tv->uuid();
    receiver.friendly_name = config.name;
    receiver.model_name = QStringLiteral("Chromecast");
    receiver.host = QStringLiteral("127.0.0.1");
    receiver.port = static_cast<std::uint16_t>(_tv->port());

    PlayerCore::Options options;
    options.cast_platform = std::make_shared<FixedReceiverPlatform>(std::vector{receiver});
    options.load_wait = load_wait;
    _core = std::make_unique<PlayerCore>(options);
    _core->discover(std::chrono::seconds(1));
    // Discovery reports through the core's state, so the constructor waits for the device instead
    // of reading it straight away.
    if (!wait_until([&] { return !_core->state().devices.isEmpty(); }))
        throw std::runtime_error("the core did not list the simulated TV");
    _device = _core->state().devices.constFirst();
}

// Members go in reverse order: the core ends first, while the TV and its control file still exist.
CoreRig::~CoreRig() = default;

void CoreRig::tell_tv(const QString& line)
{
    QFile control(_control);
    // Appending keeps the lines written earlier.
    if (!control.open(QIODevice::WriteOnly | QIODevice::Append) || control.write((line + u'\n').toUtf8()) < 0)
        throw std::runtime_error("cannot write to the simulator's control file");
}

bool CoreRig::cast(const QString& movie)
{
    CastRequest request;
    request.movie = movie;
    request.device = _device;
    test_access(*_core).cast(request);
    return reaches(PlayerPhase::playing);
}

bool CoreRig::cast_queue(const QStringList& movies)
{
    _core->open(movies);
    _core->cast(_device);
    return reaches(PlayerPhase::playing);
}

bool CoreRig::reaches(PlayerPhase phase, std::chrono::milliseconds limit)
{
    // True at once if the core is already in that phase.
    return wait_until([&] { return _core->state().phase == phase; }, limit);
}

std::size_t CoreRig::tv_count(const QString& type) const
{
    return received(_tv->log(), QStringLiteral("media"), type).size();
}

bool CoreRig::tv_received(const QString& type, std::size_t before)
{
    // With `before` 0 a message logged earlier counts too; pass the present count to wait for a
    // new one.
    return wait_until([&] { return tv_count(type) > before; });
}

}  // namespace reelhome::testing
