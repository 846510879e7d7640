// The MPRIS service of a core casting to a simulated TV on loopback, driven
// over a private session bus as a desktop's media applet drives it.
#include "desktop/mpris_service.h"
#include "fake_window.h"
#include "mpris_client.h"
#include "private_bus.h"
#include "support/core_rig.h"
#include "support/journey_support.h"
#include "support/rig_movies.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::FakeWindow;
using testing::MprisClient;
using testing::PrivateBus;
using testing::rig_movies;
using testing::wait_until;

const QString service = QStringLiteral("org.mpris.MediaPlayer2.reelhome");
const QString root_interface = QStringLiteral("org.mpris.MediaPlayer2");

// MPRIS counts time in microseconds: 30'000'000 becomes 30.0.
double seconds(const QVariant& microseconds)
{
    return microseconds.toLongLong() / 1e6;
}

// The track id is a D-Bus object path and not a string, so toString() would not read it.
QString track_of(const QVariantMap& metadata)
{
    return metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
}

// The order of the members matters: the service holds on to the core and the window and needs the
// bus, so those come first and are destroyed last. The client comes after the service but before
// any cast, so it hears the changes each test causes. Service and client have connections of their
// own, as two programs would.
class MprisServiceTest : public ::testing::Test {
protected:
    PrivateBus bus;
    CoreRig rig;
    FakeWindow window;
    MprisService mpris{rig.core(), window, bus.connect(QStringLiteral("app"))};
    MprisClient client{bus.connect(QStringLiteral("applet")), service};
};

TEST_F(MprisServiceTest, DescribesTheProgramAndPassesRaiseQuitAndOpenUriToTheWindow)
{
    EXPECT_EQ(mpris.service_name(), service);
    const QString xml = client.call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"))
                            .arguments()
                            .value(0)
                            .toString();
    // Each fragment is looked for by itself, so a failure names the missing interface, method or
    // property. The type letters matter to applets: Position is a 64-bit integer, Volume a double
    // that may be written.
    for (const char* part :
         {"<interface name=\"org.mpris.MediaPlayer2\">", "<interface name=\"org.mpris.MediaPlayer2.Player\">",
          "<method name=\"PlayPause\"", "<method name=\"SetPosition\"", "<signal name=\"Seeked\"",
          "<property name=\"Position\" type=\"x\" access=\"read\"",
          "<property name=\"Volume\" type=\"d\" access=\"readwrite\"", "<property name=\"Metadata\" type=\"a{sv}\""})
        EXPECT_TRUE(xml.contains(QLatin1String(part))) << part;

    EXPECT_EQ(client.property(root_interface, QStringLiteral("Identity")).toString(), QStringLiteral("Reelhome"));
    EXPECT_EQ(client.property(root_interface, QStringLiteral("DesktopEntry")).toString(),
              QStringLiteral(REELHOME_APP_ID));
    for (const char* name : {"CanQuit", "CanRaise"})
        EXPECT_TRUE(client.property(root_interface, QLatin1String(name)).toBool()) << name;
    EXPECT_FALSE(client.property(root_interface, QStringLiteral("HasTrackList")).toBool());
    EXPECT_EQ(client.property(root_interface, QStringLiteral("SupportedUriSchemes")).toStringList(),
              QStringList{QStringLiteral("file")});
    const QStringList types = client.property(root_interface, QStringLiteral("SupportedMimeTypes")).toStringList();
    EXPECT_TRUE(types.contains(QStringLiteral("video/mp4")) && types.contains(QStringLiteral("video/x-matroska")))
        << types.join(u' ').toStdString();

    client.call(root_interface, QStringLiteral("Raise"));
    client.call(root_interface, QStringLiteral("Quit"));
    // One wait covers both calls; the counts must be exactly 1, so a call passed on twice fails as
    // well.
    EXPECT_TRUE(wait_until([&] { return window.raised == 1 && window.quits == 1; }));

    const QString movie = rig_movies().direct;
    EXPECT_EQ(client.player(QStringLiteral("OpenUri"), {QUrl::fromLocalFile(movie).toString()}).type(),
              QDBusMessage::ReplyMessage);
    // The bus carries a file URL, but the window gets the plain local path.
    EXPECT_TRUE(wait_until([&] { return window.opened == QStringList{movie}; }));
    const QDBusMessage refused =
        client.player(QStringLiteral("OpenUri"), {QStringLiteral("https://example.org/a.mp4")});
    // https is not among the SupportedUriSchemes checked above, so the caller gets a D-Bus error
    // instead of silence.
    EXPECT_EQ(refused.errorName(), QDBusError::errorString(QDBusError::NotSupported));

    // A second window's service takes a name of its own.
    FakeWindow other_window;
    // The fixture's service still owns the plain name, so this one adds ".instance" and the
    // process id.
    MprisService second(rig.core(), other_window, bus.connect(QStringLiteral("second")));
    EXPECT_EQ(second.service_name(), service + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
}

TEST_F(MprisServiceTest, NothingToControlBeforeACast)
{
    EXPECT_EQ(client.player_property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    for (const char* name : {"CanPlay", "CanPause", "CanSeek", "CanControl", "CanGoNext", "CanGoPrevious"})
        EXPECT_FALSE(client.player_property(QLatin1String(name)).toBool()) << name;
    // Metadata is not empty when nothing plays: it carries the NoTrack path that MPRIS reserves
    // for this case.
    EXPECT_EQ(client.player_property(QStringLiteral("Metadata"))
                  .toMap()
                  .value(QStringLiteral("mpris:trackid"))
                  .value<QDBusObjectPath>()
                  .path(),
              QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    client.player(QStringLiteral("PlayPause"));
    client.player(QStringLiteral("Seek"), {qlonglong(30'000'000)});
    // Nothing can be waited for when nothing should happen, so the event loop gets a fixed time in
    // which a stray message could still reach the TV.
    testing::pump_events(300ms);
    EXPECT_EQ(rig.core().state().phase, PlayerPhase::idle);
    // The counts are unsigned, so their sum is 0 only if neither message was sent.
    EXPECT_EQ(rig.tv_count(QStringLiteral("PLAY")) + rig.tv_count(QStringLiteral("SEEK")), 0u);
}

TEST_F(MprisServiceTest, DrivesTheTvAndTellsWhatPlays)
{
    ASSERT_TRUE(rig.cast(rig_movies().direct));
    // Waits for the signal, not just the core's state: the lines below read what the client was
    // told, and last_change() is empty until a signal has arrived.
    ASSERT_TRUE(wait_until([&] { return client.last_change(QStringLiteral("PlaybackStatus")) == "Playing"; }));
    const QVariantMap told = client.last_change(QStringLiteral("Metadata")).toMap();
    const QVariantMap metadata = client.player_property(QStringLiteral("Metadata")).toMap();
    const QString track = metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    EXPECT_TRUE(track.startsWith(QStringLiteral("/org/reelhome/"))) << track.toStdString();
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Direct.mp4"));
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:url")).toString(),
              QUrl::fromLocalFile(rig_movies().direct).toString());
    // The movie is made 120 seconds long; half a second allows for how its frames and audio add
    // up.
    EXPECT_NEAR(seconds(metadata.value(QStringLiteral("mpris:length"))), 120.0, 0.5);
    EXPECT_EQ(told.value(QStringLiteral("xesam:title")), metadata.value(QStringLiteral("xesam:title")));
    for (const char* name : {"CanPlay", "CanPause", "CanSeek", "CanControl"}) {
        EXPECT_TRUE(client.player_property(QLatin1String(name)).toBool()) << name;
        // Get and the signal are checked apart, since an applet that listens but never asks
        // depends on the signal alone.
        EXPECT_EQ(client.last_change(QLatin1String(name)), QVariant(true)) << name;
    }
    for (const char* name : {"Rate", "MinimumRate", "MaximumRate"})
        EXPECT_EQ(client.player_property(QLatin1String(name)).toDouble(), 1.0) << name;

    // PlayPause acts on the present state. The test therefore waits until Paused has been told
    // before it toggles again; the same call then has to send PLAY.
    client.player(QStringLiteral("PlayPause"));
    EXPECT_TRUE(rig.tv_received(QStringLiteral("PAUSE")));
    EXPECT_TRUE(wait_until([&] { return client.last_change(QStringLiteral("PlaybackStatus")) == "Paused"; }));
    client.player(QStringLiteral("PlayPause"));
    EXPECT_TRUE(rig.tv_received(QStringLiteral("PLAY")));
    EXPECT_TRUE(wait_until([&] { return client.last_change(QStringLiteral("PlaybackStatus")) == "Playing"; }));

    // Seek is relative, SetPosition absolute; each lands as Seeked.
    const double before = seconds(client.player_property(QStringLiteral("Position")));
    client.player(QStringLiteral("Seek"), {qlonglong(30'000'000)});
    ASSERT_TRUE(rig.tv_received(QStringLiteral("SEEK")));
    // The target is read from what the TV received, so the Seeked signal can be compared with the
    // position really asked for.
    const double sought = testing::received(rig.tv().log(), QStringLiteral("media"), QStringLiteral("SEEK"))
                              .back()
                              .value(QStringLiteral("currentTime"))
                              .toDouble();
    // Playback goes on between reading `before` and the seek, hence the wide margin: from 5
    // seconds, a target between 32 and 38 passes.
    EXPECT_NEAR(sought, before + 30.0, 3.0);
    EXPECT_TRUE(wait_until([&] { return client.seeks.size() == 1; }, 10s));
    EXPECT_NEAR(client.seeks.at(0) / 1e6, sought, 2.0);
    // SetPosition names the track it is meant for, so the id read from Metadata above is passed
    // along.
    client.player(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(60'000'000)});
    // One SEEK is already in the log, so `before` is 1 and this waits for the second.
    ASSERT_TRUE(rig.tv_received(QStringLiteral("SEEK"), 1));
    EXPECT_NEAR(testing::received(rig.tv().log(), QStringLiteral("media"), QStringLiteral("SEEK"))
                    .back()
                    .value(QStringLiteral("currentTime"))
                    .toDouble(),
                60.0, 0.5);
    EXPECT_TRUE(wait_until([&] { return client.seeks.size() == 2; }, 10s));
    EXPECT_NEAR(client.seeks.at(1) / 1e6, 60.0, 3.0);
    // The movie has been playing since the seek landed, so Position may be somewhat past 60.
    EXPECT_NEAR(seconds(client.player_property(QStringLiteral("Position"))), 60.0, 4.0);
    EXPECT_FALSE(client.last_change(QStringLiteral("Position")).isValid()) << "Position is never signalled";
    // An old track's position is ignored.
    client.player(QStringLiteral("SetPosition"),
                  {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/reelhome/elsewhere"))), qlonglong(1)});
    testing::pump_events(500ms);
    // Still the two SEEKs from above, after half a second in which a third could have come.
    EXPECT_EQ(rig.tv_count(QStringLiteral("SEEK")), 2u);

    // The TV's volume, both ways.
    EXPECT_EQ(client.set_player_property(QStringLiteral("Volume"), 0.25).type(), QDBusMessage::ReplyMessage);
    // The log may hold no SET_VOLUME yet, so it is checked for being empty before back() is
    // called, and the wait tries again.
    EXPECT_TRUE(wait_until([&] {
        const auto set = testing::received(rig.tv().log(), QStringLiteral("receiver"), QStringLiteral("SET_VOLUME"));
        return !set.empty() &&
               std::abs(
                   set.back().value(QStringLiteral("volume")).toObject().value(QStringLiteral("level")).toDouble() -
                   0.25) < 1e-6;
    }));
    // The change made over the bus must also come back as a signal. 0.25 is exact in binary, so
    // plain equality works here and in the next line.
    EXPECT_TRUE(wait_until([&] { return client.last_change(QStringLiteral("Volume")) == QVariant(0.25); }, 5s));
    EXPECT_EQ(client.player_property(QStringLiteral("Volume")).toDouble(), 0.25);

    // Sent while the movie plays. That neither casts anything shows in the LOAD count below, taken
    // after the STOP has arrived.
    client.player(QStringLiteral("Next"));
    client.player(QStringLiteral("Previous"));
    client.player(QStringLiteral("Stop"));
    EXPECT_TRUE(rig.tv_received(QStringLiteral("STOP")));
    EXPECT_EQ(rig.core().state().phase, PlayerPhase::stopped);
    EXPECT_TRUE(wait_until([&] { return client.last_change(QStringLiteral("PlaybackStatus")) == "Stopped"; }));
    // A stopped cast leaves nothing to control, and the client must be told so and not have to
    // ask.
    EXPECT_EQ(client.last_change(QStringLiteral("CanControl")), QVariant(false));
    EXPECT_EQ(rig.tv_count(QStringLiteral("LOAD")), 1u) << "a queue of one has no neighbour to cast";
    for (const char* name : {"CanGoNext", "CanGoPrevious"})
        EXPECT_FALSE(client.player_property(QLatin1String(name)).toBool()) << name;
}

TEST_F(MprisServiceTest, ACastThatFailsBesideWhatPlaysLeavesItsTrack)
{
    ASSERT_TRUE(rig.cast(rig_movies().direct));
    ASSERT_TRUE(wait_until([&] { return client.last_change(QStringLiteral("PlaybackStatus")) == "Playing"; }));
    // Taken before the failing cast, to be compared as a whole map: title, URL, length and track
    // id all have to stay.
    const QVariantMap playing = client.player_property(QStringLiteral("Metadata")).toMap();

    // A movie that cannot be read fails before the TV hears of it.
    ASSERT_TRUE(rig.cast(rig_movies().folder.filePath(QStringLiteral("Gone.mkv"))));
    // rig.cast() came back true here as well, so the failure text is what shows that the second
    // cast was tried and failed.
    EXPECT_FALSE(rig.core().state().failure.isEmpty());
    EXPECT_EQ(client.player_property(QStringLiteral("Metadata")).toMap(), playing);
    // Holds whether the service sent no further Metadata or sent the same again, but not if the
    // missing movie was the last thing told.
    EXPECT_TRUE(wait_until([&] { return client.last_change(QStringLiteral("Metadata")).toMap() == playing; }));
    // The one LOAD is that of the movie still playing.
    EXPECT_EQ(rig.tv_count(QStringLiteral("LOAD")), 1u);
}

TEST_F(MprisServiceTest, NextAndPreviousMoveInTheQueueAndLandedRestartsAreSeeked)
{
    // What the service answers when asked; told_can_go below is what it signalled by itself. They
    // differ for a property that never changed: asked it is false, told it is an invalid QVariant.
    const auto can_go = [&] {
        return std::pair{client.player_property(QStringLiteral("CanGoNext")).toBool(),
                         client.player_property(QStringLiteral("CanGoPrevious")).toBool()};
    };
    const auto told_can_go = [&] {
        return std::pair{client.last_change(QStringLiteral("CanGoNext")),
                         client.last_change(QStringLiteral("CanGoPrevious"))};
    };
    // Title and phase are both needed: the phase alone could still be that of the movie before,
    // and the title alone does not show that the TV plays.
    const auto playing = [&](const char* title) {
        return wait_until(
            [&] {
                return client.last_change(QStringLiteral("Metadata")).toMap().value(QStringLiteral("xesam:title")) ==
                           QLatin1String(title) &&
                       rig.core().state().phase == PlayerPhase::playing;
            },
            60s);
    };
    // QVariants, to match what told_can_go returns, where "told false" and "never told" have to
    // stay distinct.
    const std::pair yes_no{QVariant(true), QVariant(false)};
    const std::pair no_yes{QVariant(false), QVariant(true)};

    // The live movie goes first, so the seeks below restart a conversion.
    ASSERT_TRUE(rig.cast_queue({rig_movies().live, rig_movies().direct}));
    ASSERT_TRUE(playing("Live.mkv"));
    EXPECT_EQ(can_go(), std::pair(true, false));
    // Only what changed is told: there was never a previous movie.
    EXPECT_TRUE(wait_until([&] { return told_can_go() == std::pair{QVariant(true), QVariant()}; }));
    QVariantMap metadata = client.player_property(QStringLiteral("Metadata")).toMap();
    // Kept to compare with the later casts, and needed for SetPosition.
    const QString first = track_of(metadata);

    // A restart of the live conversion lands where its stream begins: at
    // the keyframe before the target when the picture is copied.
    std::size_t seeks = client.seeks.size();
    const double before = seconds(client.player_property(QStringLiteral("Position")));
    client.player(QStringLiteral("Seek"), {qlonglong(30'000'000)});
    // Waits for one signal more than before, and for up to a minute, as the conversion has to
    // start again before the position is known.
    ASSERT_TRUE(wait_until([&] { return client.seeks.size() > seeks; }, 60s));
    // Centred a second short of the target because the landing may be early: from 5 seconds,
    // between 31.5 and 36.5 passes, with 35 being the position asked for.
    EXPECT_NEAR(client.seeks.at(seeks) / 1e6, before + 29.0, 2.5);
    // The length Metadata told is a position like any other; the core
    // leaves the conversion something to play.
    seeks = client.seeks.size();
    const qlonglong length = metadata.value(QStringLiteral("mpris:length")).toLongLong();
    // 100 seconds in microseconds. A missing length would read as 0 and turn the SetPosition below
    // into a jump to the start.
    ASSERT_GT(length, 100'000'000);
    client.player(QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(first)), length});
    ASSERT_TRUE(wait_until([&] { return client.seeks.size() > seeks; }, 60s));
    // For a length of 120 seconds the landing must lie between 107.5 and 110.5, well short of the
    // end asked for.
    EXPECT_NEAR(client.seeks.at(seeks) / 1e6, length / 1e6 - 11.0, 1.5);
    // Seeking to the very end must not count as the movie's end, or the queue would have moved on
    // to Direct.mp4.
    EXPECT_TRUE(playing("Live.mkv"));

    // The end of the first movie casts the second, a track of its own.
    std::size_t loads = rig.tv_count(QStringLiteral("LOAD"));
    // The LOAD count was taken just before, so the wait below sees the cast that this ending
    // causes and not an earlier one.
    rig.tv().end(testing::IdleReason::finished);
    ASSERT_TRUE(rig.tv_received(QStringLiteral("LOAD"), loads));
    ASSERT_TRUE(playing("Direct.mp4"));
    metadata = client.player_property(QStringLiteral("Metadata")).toMap();
    const QString second = track_of(metadata);
    EXPECT_NE(second, first);
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:url")).toString(),
              QUrl::fromLocalFile(rig_movies().direct).toString());
    // The second of two movies: nothing after it, one before it.
    EXPECT_EQ(can_go(), std::pair(false, true));
    // Both values have changed since the first movie, so both have been signalled by now.
    EXPECT_TRUE(wait_until([&] { return told_can_go() == no_yes; }));
    loads = rig.tv_count(QStringLiteral("LOAD"));
    client.player(QStringLiteral("Next"));
    testing::pump_events(300ms);
    EXPECT_EQ(rig.tv_count(QStringLiteral("LOAD")), loads) << "nothing follows the last movie";

    // Back and forth over the bus, each cast a new track.
    client.player(QStringLiteral("Previous"));
    // `loads` is still right, as the Next above sent nothing.
    ASSERT_TRUE(rig.tv_received(QStringLiteral("LOAD"), loads));
    ASSERT_TRUE(playing("Live.mkv"));
    const QString third = track_of(client.player_property(QStringLiteral("Metadata")).toMap());
    // The same movie as at the start but another cast, so a SetPosition meant for the first track
    // cannot move this one.
    EXPECT_NE(third, first);
    EXPECT_EQ(can_go(), std::pair(true, false));
    // CanGoPrevious is now told as false, where at the start it was never told: it had been true
    // in between.
    EXPECT_TRUE(wait_until([&] { return told_can_go() == yes_no; }));
    loads = rig.tv_count(QStringLiteral("LOAD"));
    client.player(QStringLiteral("Next"));
    ASSERT_TRUE(rig.tv_received(QStringLiteral("LOAD"), loads));
    ASSERT_TRUE(playing("Direct.mp4"));
    EXPECT_EQ(can_go(), std::pair(false, true));
    EXPECT_TRUE(wait_until([&] { return told_can_go() == no_yes; }));

    // Stopped, Previous only chooses the movie before.
    client.player(QStringLiteral("Stop"));
    ASSERT_TRUE(rig.reaches(PlayerPhase::stopped));
    // The track stays in Metadata after Stop; it is remembered here to see that choosing another
    // movie does not replace it.
    const QString stopped = track_of(client.player_property(QStringLiteral("Metadata")).toMap());
    loads = rig.tv_count(QStringLiteral("LOAD"));
    client.player(QStringLiteral("Previous"));
    // The signal shows that the choice has moved to the first movie, before the checks that
    // nothing was cast.
    EXPECT_TRUE(wait_until([&] { return told_can_go() == yes_no; }));
    // Index 0 is Live.mkv, the first in the queue.
    EXPECT_EQ(rig.core().state().current, 0);
    testing::pump_events(300ms);
    EXPECT_EQ(rig.tv_count(QStringLiteral("LOAD")), loads);
    // Metadata still names the last cast and not the movie now chosen, because a new track begins
    // with a cast.
    EXPECT_EQ(track_of(client.player_property(QStringLiteral("Metadata")).toMap()), stopped);
}

}  // namespace
}  // namespace reelhome
