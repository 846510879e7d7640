/*
 * Plays a short movie from the window to a simulated TV and checks both ends: what the window
 * shows, and what the TV's log says it received and fetched. The tests share one window and one
 * cast, so they count the messages already logged before acting and leave the movie playing for
 * the next test. Actions go through the window's own buttons and sliders, and their effects are
 * awaited because they reach the log later.
 */
#include "app/main_window_test_access.h"
#include "cast/cast_service.h"
#include "server/local_media_server.h"
#include "shared_window.h"
#include "support/journey_support.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>

namespace reelhome::testing {
namespace {

using namespace std::chrono_literals;

class DirectPlayJourney : public ::testing::Test {
protected:
    // The first test casts; the next ones find it playing, or cast again
    // when run alone.
    void SetUp() override
    {
        // Both labels are needed: another movie played directly would show the same status, and
        // the right title may belong to a cast that no longer plays.
        if (test_access(window).status_label()->text() != QStringLiteral("Playing \u2014 Direct play") ||
            test_access(window).movie_label()->text() != QStringLiteral("journey.mp4")) {
            ASSERT_EQ(journey.cast(journey.movie(QStringLiteral("journey.mp4"))),
                      QStringLiteral("Playing \u2014 Direct play"));
        }
    }

    // Waits for one more message of `type` than `before` and returns it.
    QJsonObject next_media_message(const QString& type, std::size_t before)
    {
        // The log grows across tests, so a message is new only when there are more of its type
        // than before. After 5 s without one an empty object comes back; callers that read a
        // number from it pass -1 as the default, so their checks fail instead of seeing a
        // plausible 0.
        std::vector<QJsonObject> seen;
        wait_until([&] { return (seen = received(tv, QStringLiteral("media"), type)).size() > before; }, 5s);
        return seen.size() > before ? seen.back() : QJsonObject{};
    }

    // Must stay ahead of window and tv, which are initialised from it in the order of declaration.
    SharedJourney& journey = SharedJourney::get();
    MainWindow& window = journey.window();
    SimLog tv = journey.log_of_entry(0);
};

TEST_F(DirectPlayJourney, LoadsTheServedFileWithItsSubtitleTrackAndTheTvFetchesBoth)
{
    EXPECT_FALSE((window.core().state().mode == CastMode::live));
    EXPECT_EQ(test_access(window.core()).request()->start_at, Seconds(0));
    EXPECT_EQ(test_access(window).duration_label()->text(), QStringLiteral("1:00"));
    EXPECT_EQ(test_access(window).play_button()->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(test_access(window).stop_button()->isEnabled());
    EXPECT_TRUE(test_access(window).cast_button()->isEnabled());
    // Direct play serves the file as it is, so no conversion process may be running.
    EXPECT_TRUE(descendant_processes(QStringLiteral("ffmpeg")).empty());

    // Earlier casts may have left their own LOAD in the log, so the last one is taken. Its index
    // then keeps the fetch searches below from matching an older cast's requests.
    const std::optional<ReceivedLoad> received_load = last_load(tv);
    ASSERT_TRUE(received_load);
    const QJsonObject load = received_load->payload;
    const QJsonObject media = load.value(QStringLiteral("media")).toObject();
    // Captures the host and the port. The port is compared with the media server's own, and both
    // go into the pattern for the subtitle address, which must be served from the same place.
    const QRegularExpressionMatch address =
        QRegularExpression(QStringLiteral(R"(^http://(\d+\.\d+\.\d+\.\d+):(\d+)/media$)"))
            .match(media.value(QStringLiteral("contentId")).toString());
    ASSERT_TRUE(address.hasMatch()) << media.value(QStringLiteral("contentId")).toString().toStdString();
    EXPECT_EQ(address.captured(2).toInt(), test_access(window.core()).media_server()->port());
    EXPECT_EQ(media.value(QStringLiteral("contentType")).toString(), QStringLiteral("video/mp4"));
    EXPECT_EQ(media.value(QStringLiteral("streamType")).toString(), QStringLiteral("BUFFERED"));
    EXPECT_EQ(media.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("journey.mp4"));
    EXPECT_TRUE(load.value(QStringLiteral("autoplay")).toBool());

    // The sidecar went along as a WebVTT track whose id comes from its token.
    const QJsonArray tracks = media.value(QStringLiteral("tracks")).toArray();
    ASSERT_EQ(tracks.size(), 1);
    const QJsonObject track = tracks.at(0).toObject();
    const QString subtitle_url = track.value(QStringLiteral("trackContentId")).toString();
    // The token has the form of a random version 4 UUID without dashes: 12 hex digits, the version
    // digit 4, 3 digits, a variant digit from 8 to b and 15 more, 32 in all. The host is escaped
    // so that its dots match only dots.
    const QRegularExpressionMatch token =
        QRegularExpression(QStringLiteral(R"(^http://%1:%2/subtitles/([0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15})$)")
                               .arg(QRegularExpression::escape(address.captured(1)), address.captured(2)))
            .match(subtitle_url);
    ASSERT_TRUE(token.hasMatch()) << subtitle_url.toStdString();
    // Seven hex digits reach at most 268,435,455, so the id fits a signed 32-bit int, and adding 1
    // keeps it from being 0. A token starting with 000000a gives 10 + 1 = 11.
    const int track_id = token.captured(1).left(7).toInt(nullptr, 16) + 1;
    EXPECT_EQ(track.value(QStringLiteral("trackId")).toInt(), track_id);
    EXPECT_EQ(track.value(QStringLiteral("type")).toString(), QStringLiteral("TEXT"));
    EXPECT_EQ(track.value(QStringLiteral("trackContentType")).toString(), QStringLiteral("text/vtt"));
    EXPECT_EQ(track.value(QStringLiteral("language")).toString(), QStringLiteral("en-US"));
    EXPECT_EQ(load.value(QStringLiteral("activeTrackIds")).toArray(), QJsonArray{track_id});

    // What the TV fetched for this LOAD: the movie with a byte range, the
    // subtitles whole and with the header a web player needs.
    const auto media_fetch =
        tv.wait_for(SimLog::fetch(QStringLiteral("media"), received_load->content_id()), 10s, received_load->index);
    ASSERT_TRUE(media_fetch);
    // 206 is the answer to a range request. "bytes=0-" asks for everything from the first byte on,
    // so the status is 206 even though no part is left out.
    EXPECT_EQ(media_fetch->value(QStringLiteral("status")).toInt(), 206);
    EXPECT_EQ(media_fetch->value(QStringLiteral("range")).toString(), QStringLiteral("bytes=0-"));
    const auto subtitle_fetch =
        tv.wait_for(SimLog::fetch(QStringLiteral("subtitle"), subtitle_url), 10s, received_load->index);
    ASSERT_TRUE(subtitle_fetch);
    EXPECT_EQ(subtitle_fetch->value(QStringLiteral("status")).toInt(), 200);
    EXPECT_TRUE(subtitle_fetch->value(QStringLiteral("cors")).toBool());

    // A fresh cast moves no cue.
    EXPECT_EQ(cue_start(http_get(subtitle_url), QStringLiteral("Forty")), 40.0);
}

TEST_F(DirectPlayJourney, TheStatusPollMovesTheTimeLabelAndTheSlider)
{
    // The simulated TV plays in real time from 0; a few polls later the
    // window shows a later time and the slider has left 0.
    EXPECT_TRUE(wait_until(
        [&] {
            // The label may not hold a readable time yet, so the value is tested before it is
            // used. The slider has 1000 steps for the whole movie: at 2 s of 60 it stands near 33,
            // hence the bound of 30.
            const auto shown = seconds_of_label(test_access(window).current_label()->text());
            return shown && *shown >= 2 && test_access(window).progress()->value() >= 30;
        },
        8s))
        << test_access(window).current_label()->text().toStdString() << " " << test_access(window).progress()->value();
    EXPECT_EQ(test_access(window).duration_label()->text(), QStringLiteral("1:00"));
    // The TV's level: its own 100 until a test has set another.
    const std::vector<QJsonObject> set = received(tv, QStringLiteral("receiver"), QStringLiteral("SET_VOLUME"));
    // The TV's level runs from 0 to 1 and the slider from 0 to 100. The product is rounded because
    // 0.29 * 100 comes out just below 29 and a plain cast would give 28.
    const double level =
        set.empty() ? 1.0
                    : set.back().value(QStringLiteral("volume")).toObject().value(QStringLiteral("level")).toDouble();
    EXPECT_EQ(test_access(window).volume()->value(), static_cast<int>(std::lround(level * 100)));
}

TEST_F(DirectPlayJourney, JumpsAndTheSliderSendSeeksToTheDevice)
{
    // An unknown duration turns into 0 and fails the assertion below, before the later seek check
    // relies on it.
    const double duration = test_access(window.core()).media_info()->duration.value_or(Seconds(0)).count();
    ASSERT_GT(duration, 59.0);

    // Counts the seeks logged so far. Each wait passes the old count and then raises it by one for
    // the seek it consumed: with 3 in the log the first wait looks for a fourth and leaves 4 for
    // the next.
    std::size_t seeks = received(tv, QStringLiteral("media"), QStringLiteral("SEEK")).size();
    test_access(window).forward_button()->click();
    const double after_forward =
        next_media_message(QStringLiteral("SEEK"), seeks++).value(QStringLiteral("currentTime")).toDouble(-1);
    // The button adds 30 s to the current position. How long the movie has played depends on the
    // tests before this one, so up to 15 s of earlier play is allowed for.
    EXPECT_GE(after_forward, 30.0);
    EXPECT_LT(after_forward, 45.0);

    // The client knows the new position once the TV answers the seek.
    ASSERT_TRUE(wait_until(
        [&] {
            return test_access(window.core())
                       .cast_service()
                       ->status(test_access(window.core()).request()->device)
                       .position.count() >= after_forward - 0.5;
        },
        3s));
    // Back is reckoned from the position the client holds, which is why the wait above comes
    // first; from an older position the jump would land too early. After a jump to 33 s the target
    // is about 18 s, with 2 s allowed for play in between.
    test_access(window).back_button()->click();
    const double after_back =
        next_media_message(QStringLiteral("SEEK"), seeks++).value(QStringLiteral("currentTime")).toDouble(-1);
    EXPECT_NEAR(after_back, after_forward - 15.0, 2.0);

    // Held, the slider ignores the poll; released, it seeks to its share of
    // the probed duration.
    test_access(window).progress()->setSliderDown(true);
    test_access(window).progress()->setValue(250);
    // Leaves time for a poll to arrive while the slider is held. A poll that still moved it would
    // replace the 250.
    pump_events(1300ms);
    EXPECT_EQ(test_access(window).progress()->value(), 250);
    // In Qt this emits sliderReleased, just as letting go of the mouse does, and that is what
    // sends the seek.
    test_access(window).progress()->setSliderDown(false);
    const QJsonObject released = next_media_message(QStringLiteral("SEEK"), seeks++);
    // 250 of 1000 steps is a quarter of the movie, so a duration of 60 s gives a seek to 15 s.
    EXPECT_DOUBLE_EQ(released.value(QStringLiteral("currentTime")).toDouble(-1), duration * 250 / 1000.0);
    EXPECT_FALSE(test_access(window).user_dragging());
    EXPECT_FALSE((window.core().state().mode == CastMode::live));
}

TEST_F(DirectPlayJourney, PauseAndPlayFollowTheButtonAndVolumeFollowsTheRelease)
{
    ASSERT_EQ(test_access(window).play_button()->text(), QStringLiteral("Pause"));
    // Taken before the click, since a count taken afterwards could already include the new message
    // and the wait would then time out.
    const std::size_t pauses = received(tv, QStringLiteral("media"), QStringLiteral("PAUSE")).size();
    test_access(window).play_button()->click();
    EXPECT_FALSE(next_media_message(QStringLiteral("PAUSE"), pauses).isEmpty());
    // Checked before and after the poll: first the button has to have changed with the command,
    // then the TV's reported state must not turn it back.
    EXPECT_EQ(test_access(window).play_button()->text(), QStringLiteral("Play"));
    // The poll confirms it from the device's own state.
    pump_events(1200ms);
    EXPECT_EQ(test_access(window).play_button()->text(), QStringLiteral("Play"));
    EXPECT_FALSE(test_access(window).is_playing());

    const std::size_t plays = received(tv, QStringLiteral("media"), QStringLiteral("PLAY")).size();
    test_access(window).play_button()->click();
    EXPECT_FALSE(next_media_message(QStringLiteral("PLAY"), plays).isEmpty());
    EXPECT_EQ(test_access(window).play_button()->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(test_access(window).is_playing());

    // An earlier test may have set the volume already, so the checks compare with this count and
    // not with zero.
    const std::size_t volumes = received(tv, QStringLiteral("receiver"), QStringLiteral("SET_VOLUME")).size();
    test_access(window).volume()->setSliderDown(true);
    test_access(window).volume()->setValue(30);
    // Value changes without a release send nothing.
    pump_events(300ms);
    EXPECT_EQ(received(tv, QStringLiteral("receiver"), QStringLiteral("SET_VOLUME")).size(), volumes);
    // The release sends the value the slider has at that moment, here 30.
    test_access(window).volume()->setSliderDown(false);
    std::vector<QJsonObject> sent;
    ASSERT_TRUE(wait_until(
        [&] {
            return (sent = received(tv, QStringLiteral("receiver"), QStringLiteral("SET_VOLUME"))).size() > volumes;
        },
        5s));
    // 30 on the slider's scale of 100 goes out as a level of 0.3.
    EXPECT_DOUBLE_EQ(sent.back().value(QStringLiteral("volume")).toObject().value(QStringLiteral("level")).toDouble(),
                     0.3);
    // The poll then reads the TV's new level back.
    pump_events(1200ms);
    EXPECT_EQ(test_access(window).volume()->value(), 30);
}

}  // namespace
}  // namespace reelhome::testing
