/*
 * Checks how a player state and a track turn into the values that desktop media controls read
 * through MPRIS. One table drives the playback status and the control flag together, another test
 * builds metadata for no track and then for one track before and after its length is known, and
 * the last looks for the expected video types in a list. The functions under test take plain
 * values and return plain values, so no bus, window or TV is needed.
 */
#include "desktop/movie_types.h"
#include "desktop/mpris_values.h"

#include <QDBusObjectPath>

#include <gtest/gtest.h>

namespace reelhome {
namespace {

TEST(MprisValues, StatusAndControlFollowThePhase)
{
    // restart_at splits the two preparing rows: without it nothing has played yet and the status
    // is Stopped, with 40.0 a movie is being restarted and the status stays Playing. Control is
    // true for both.
    const struct {
        PlayerPhase phase;
        std::optional<double> restart_at;
        const char* status;
        bool control;
    } cases[] = {
        {PlayerPhase::idle, {}, "Stopped", false},       {PlayerPhase::preparing, {}, "Stopped", true},
        {PlayerPhase::preparing, 40.0, "Playing", true}, {PlayerPhase::playing, {}, "Playing", true},
        {PlayerPhase::paused, {}, "Paused", true},       {PlayerPhase::stopped, {}, "Stopped", false},
        {PlayerPhase::ended, {}, "Stopped", false},      {PlayerPhase::failed, {}, "Stopped", false},
    };
    for (const auto& c : cases) {
        PlayerState state;
        state.phase = c.phase;
        state.restart_at = c.restart_at ? std::optional<Seconds>(*c.restart_at) : std::nullopt;
        EXPECT_EQ(mpris_playback_status(state), QLatin1String(c.status)) << static_cast<int>(c.phase);
        EXPECT_EQ(mpris_can_control(state), c.control) << static_cast<int>(c.phase);
    }
}

TEST(MprisValues, MetadataNamesTheMovieAndItsLengthWhenKnown)
{
    const QVariantMap none = mpris_metadata({});
    EXPECT_EQ(none.keys(), QStringList{QStringLiteral("mpris:trackid")});
    EXPECT_EQ(none.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));

    MprisTrack track{QStringLiteral("/org/reelhome/Reelhome/cast/3"), QStringLiteral("/films/Été #1.mkv"),
                     QStringLiteral("Été #1.mkv"), Seconds(0)};
    QVariantMap metadata = mpris_metadata(track);
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), track.id);
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Été #1.mkv"));
    // The URL is percent-encoded UTF-8: É becomes %C3%89, é becomes %C3%A9 and the space %20. The
    // # has to become %23, since a bare one would start a fragment and cut the path short.
    EXPECT_EQ(metadata.value(QStringLiteral("xesam:url")).toString(),
              QStringLiteral("file:///films/%C3%89t%C3%A9%20%231.mkv"));
    // A duration of zero means the length is not known, so the key is left out instead of being
    // sent as 0.
    EXPECT_FALSE(metadata.contains(QStringLiteral("mpris:length")));
    track.duration = Seconds(5400.25);
    metadata = mpris_metadata(track);
    // MPRIS counts in microseconds: 5400.25 s times 1,000,000 is 5,400,250,000. That is more than
    // 32 bits hold, so the stored type is checked as well as the number.
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 5'400'250'000LL);
    EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).userType(), QMetaType::LongLong);
}

TEST(MprisValues, TheMovieTypesCoverTheFileDialogsKinds)
{
    const QStringList types = movie_mime_types();
    for (const char* type : {"video/mp4", "video/x-m4v", "video/quicktime", "video/x-matroska", "video/webm",
                             "video/x-msvideo", "video/mp2t"})
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
}

}  // namespace
}  // namespace reelhome
