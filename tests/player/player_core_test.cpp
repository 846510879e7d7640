// The casting core against simulated TVs on the loopback address: each
// sequence a person can run into with a slow or failing TV, and the ordinary
// ones, checked by what the TVs received and what the core says.
#include "../private_user_folders.h"
#include "media/embedded_subtitles.h"
#include "media/locate_binary.h"
#include "media/subtitle_extracts.h"
#include "player/player_core.h"
#include "player/player_core_test_access.h"
#include "server/local_media_server.h"
#include "support/core_rig.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/rig_movies.h"
#include "support/simulated_tv.h"
#include "support/test_subtitles.h"
#include "transcoder/hls_transcoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cerrno>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace reelhome {
namespace {

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::Fault;
using testing::FaultChange;
using testing::IdleReason;
using testing::rig_movies;
using testing::SimLog;
using testing::SimulatedTv;
using testing::wait_until;

// These names tie the parts of a test together: the rig sets up its TVs under them, and requests,
// devices and TVs are looked up by them.
const QString den = QStringLiteral("Den");
const QString living = QStringLiteral("Living Room");

// The text stream at `index` inside the movie, as a look would offer it.
SubtitleOption inner_stream(int index)
{
    // The tests pass 2, counting from 0: picture, sound, then the subtitles inside the movie.
    SubtitleStream stream;
    stream.index = index;
    return SubtitleOption::of_stream(stream);
}

// Counts the ffmpeg processes below this one, whatever they are doing. A subtitle read through
// ffmpeg would count as much as a conversion, so a check for an exact number has to know what else
// is running.
std::size_t ffmpegs()
{
    return testing::descendant_processes(QStringLiteral("ffmpeg")).size();
}

// One scripted run of the core. The faults and the wait set up the rig, then run drives the core
// and checks both sides. An ASSERT that fails inside run returns from that function only, so the
// check in CastingCore for leftover conversions still takes place.
struct Sequence {
    const char* name;
    std::vector<FaultChange> den_faults;     // the first TV
    std::vector<FaultChange> living_faults;  // the second TV
    // Handed to the rig as its load_wait. Most entries take 20 s; the one whose TV ignores the
    // LOAD takes 3 s, so that the failure it waits for comes soon.
    std::chrono::seconds load_wait;
    std::function<void(CoreRig&, SimulatedTv& den_tv, SimulatedTv& living_tv)> run;
};

// Each entry gets a rig of its own with both TVs, even if it uses just one, so no entry depends on
// what another left behind. The name also becomes the test's name once spaces and punctuation are
// dropped, and must still differ from the others then.
const Sequence sequences[] = {
    {"cast, pause, play, jump, stop and cast again",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().direct, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(rig.core().state().mode, CastMode::direct);
         EXPECT_EQ(rig.core().state().device_name, den);
         EXPECT_EQ(tv.loads(), 1u);
         rig.core().pause();
         EXPECT_TRUE(tv.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("PAUSE"))));
         // The PAUSE in the TV's log shows that the command arrived, not that the core has heard
         // the answer. The wait therefore asks for the status on each turn until the phase
         // follows.
         EXPECT_TRUE(wait_until([&] {
             rig.core().poll_status();
             return rig.core().state().phase == PlayerPhase::paused;
         }));
         rig.core().play();
         EXPECT_TRUE(tv.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("PLAY"))));
         rig.core().jump(Seconds(30));
         const auto seek = tv.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("SEEK")));
         ASSERT_TRUE(seek);
         // The jump is relative to the position at that moment. Playback has only just begun, so
         // 30 s plus the little already played has to fall within the 3 s of tolerance.
         EXPECT_NEAR(seek->value(QStringLiteral("payload")).toObject().value(QStringLiteral("currentTime")).toDouble(),
                     30.0, 3.0);
         rig.core().stop();
         EXPECT_EQ(rig.core().state().phase, PlayerPhase::stopped);
         EXPECT_TRUE(tv.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("STOP"))));
         // Nothing of ours is left on the TV to resume.
         const std::size_t plays = tv.count(QStringLiteral("media"), QStringLiteral("PLAY"));
         // The log already holds the PLAY from earlier in this sequence, so the count is taken
         // before the toggle and compared afterwards. Pumping events for half a second gives a
         // wrongly sent command time to arrive.
         rig.core().toggle_playback();
         EXPECT_EQ(rig.core().state().phase, PlayerPhase::stopped);
         testing::pump_events(500ms);
         EXPECT_EQ(tv.count(QStringLiteral("media"), QStringLiteral("PLAY")), plays);
         test_access(rig.core()).cast(rig.request(rig_movies().direct, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         // The second cast has to send a LOAD of its own; the first one's session is not picked up
         // again after Stop.
         EXPECT_EQ(tv.loads(), 2u);
     }},
    {"a live cast, then a jump restarts the same movie on the same TV from the keyframe before the target",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         CastRequest request = rig.request(rig_movies().live, den);
         const QString cues = rig_movies().folder.filePath(QStringLiteral("cues.srt"));
         testing::write_subtitles(cues);
         request.subtitles = {SubtitleOption::of_file(cues)};
         // An index into the request's own list of subtitles, so 0 shows the one file given on the
         // line before.
         request.shown_subtitle = 0;
         test_access(rig.core()).cast(request);
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(rig.core().state().mode, CastMode::live);
         // Keyframes every 2 s: a copied picture can begin at 40 s, not 41 s.
         rig.core().seek(Seconds(41));
         // The state and the request keep the 41 s that was asked for, while stream_start tells
         // where the converted stream begins, about 40 s. Mixing the two up would put both the
         // cues and the position a second off.
         EXPECT_EQ(rig.core().state().restart_at, Seconds(41.0));
         EXPECT_TRUE(rig.reaches(PlayerPhase::preparing, 1s));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(tv.loads(), 2u);
         EXPECT_EQ(test_access(rig.core()).request()->movie, rig_movies().live);
         EXPECT_EQ(test_access(rig.core()).request()->device.name, den);
         EXPECT_EQ(test_access(rig.core()).request()->start_at, Seconds(41));
         const double start = test_access(rig.core()).stream_start().count();
         EXPECT_NEAR(start, 40.0, 0.05);

         // The cue at 40 s of the film comes at 40 s of it on the TV too.
         const auto load = testing::received(tv.log(), QStringLiteral("media"), QStringLiteral("LOAD")).back();
         const QString track = testing::first_track_url(load);
         // cue_start gives the time within the stream. With the stream beginning at 40 s of the
         // film, the cue must stand at about 0 s in the track, and the sum is the film's 40 s
         // again.
         const std::optional<double> forty = testing::cue_start(testing::http_get(track), QStringLiteral("Forty"));
         ASSERT_TRUE(forty) << track.toStdString();
         EXPECT_NEAR(*forty + start, 40.0, 0.1);

         // Positions count from where the stream really begins.
         rig.core().poll_status();
         // The wait also asks for device_reported, so that the position judged is one the TV had a
         // part in. A position counted from the beginning of the stream alone would start near 0
         // and miss the lower bound; one with the start added twice would be about 80 and miss the
         // upper bound of 44.
         EXPECT_TRUE(wait_until([&] {
             rig.core().poll_status();
             return rig.core().state().device_reported && rig.core().state().position.count() >= start;
         }));
         EXPECT_LT(rig.core().state().position, Seconds(41.0 + 3.0));
     }},
    {"switching TV moves the movie and lets the first TV go",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& first, SimulatedTv& second) {
         test_access(rig.core()).cast(rig.request(rig_movies().direct, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         // Nothing stops the first TV by hand: this second cast alone has to move the playback and
         // release the Den.
         test_access(rig.core()).cast(rig.request(rig_movies().direct, living));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(rig.core().state().device_name, living);
         EXPECT_EQ(second.loads(), 1u);
         // The first TV stops playing and its connection is closed.
         EXPECT_TRUE(first.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("STOP"))));
         // The matcher that event() returns accepts connection events in general; the second
         // condition narrows it to the one that reports the closing.
         EXPECT_TRUE(first.log().wait_for(
             [](const QJsonObject& e) {
                 return SimLog::event(QStringLiteral("connection"))(e) &&
                        e.value(QStringLiteral("state")).toString() == QLatin1String("closed");
             },
             10s));
         // After the move a command has to go to the new TV alone. Waiting for the PAUSE there
         // first gives the count of zero on the first TV its meaning.
         rig.core().pause();
         EXPECT_TRUE(second.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("PAUSE"))));
         EXPECT_EQ(first.count(QStringLiteral("media"), QStringLiteral("PAUSE")), 0u);
     }},
    {"Stop while the TV launches its media app: no LOAD comes after",
     {{Fault::wake_delay, 3s}},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().direct, den));
         // Stop has to fall between the LAUNCH and the LOAD, so the test waits for the LAUNCH to
         // be logged. Stopping earlier would test a cast that had not come so far.
         ASSERT_TRUE(tv.log().wait_for(SimLog::message(QStringLiteral("receiver"), QStringLiteral("LAUNCH")), 30s));
         rig.core().stop();
         EXPECT_EQ(rig.core().state().phase, PlayerPhase::stopped);
         // Twice the TV's 3 s delay, so a LOAD that was merely waiting for the TV to wake would
         // have shown up by the end.
         testing::pump_events(6s);
         EXPECT_EQ(tv.loads(), 0u) << "the TV received a LOAD after Stop";
         EXPECT_EQ(rig.core().state().phase, PlayerPhase::stopped);
         // Looks through the phases seen during the run, so a brief spell of playing is caught
         // even though the last phase is stopped.
         EXPECT_FALSE(rig.ever(PlayerPhase::playing));
     }},
    {"a slow TV left by Stop does not take the next cast",
     {{Fault::wake_delay, 3s}},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& slow, SimulatedTv& chosen) {
         test_access(rig.core()).cast(rig.request(rig_movies().live, den));
         // This Stop comes at an earlier point than in the sequence before: the TV has been asked
         // for its status, and the next cast begins at once, while the slow TV's answer may still
         // be on its way.
         ASSERT_TRUE(
             slow.log().wait_for(SimLog::message(QStringLiteral("receiver"), QStringLiteral("GET_STATUS")), 10s));
         rig.core().stop();
         test_access(rig.core()).cast(rig.request(rig_movies().live, living));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(rig.core().state().device_name, living);
         EXPECT_EQ(chosen.loads(), 1u);
         rig.core().pause();
         EXPECT_TRUE(chosen.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("PAUSE"))));
         // The slow TV needs 3 s to wake, so its late answers fall within these 7 s. They must
         // neither draw a LOAD to it nor take over the pause meant for the other TV.
         testing::pump_events(7s);
         EXPECT_EQ(slow.loads(), 0u);
         EXPECT_EQ(slow.count(QStringLiteral("media"), QStringLiteral("PAUSE")), 0u);
     }},
    {"a live cast the TV never takes up ends its conversion before it says so",
     {{Fault::ignore_load, true}},
     {},
     3s,
     [](CoreRig& rig, SimulatedTv&, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().live, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::failed));
         EXPECT_TRUE(rig.core().state().failure.startsWith(QStringLiteral("The TV did not start the movie.")))
             << rig.core().state().failure.toStdString();
         // Counted at once, without wait_until, because the order is what matters: the conversion
         // must be over by the time the failed phase can be seen. Waiting here would hide a
         // conversion that ends later.
         EXPECT_EQ(ffmpegs(), 0u) << "ffmpeg converts on for a cast that failed";
     }},
    {"a file the TV cannot play as it is is sent again converted, and the person is told",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().direct_with_ac3, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(rig.core().state().mode, CastMode::live);
         // The file goes out unchanged first. After the TV refuses it, the core sends it again
         // with the sound converted, which makes the mode live and the number of LOADs 2.
         EXPECT_EQ(test_access(rig.core()).request()->step, CastStep::convert_sound);
         EXPECT_EQ(tv.loads(), 2u);
         const auto refused = tv.log().wait_for([](const QJsonObject& e) {
             return SimLog::event(QStringLiteral("load"))(e) && !e.value(QStringLiteral("ok")).toBool();
         });
         ASSERT_TRUE(refused) << "the first LOAD was not the file as it is";
         // The message belongs to a phase that is over once the movie plays, so it is looked for
         // among the recorded states and not in the current one.
         bool told = false;
         for (const PlayerState& s : rig.states())
             told = told || (s.phase == PlayerPhase::preparing && s.stepping_down);
         EXPECT_TRUE(told);
         EXPECT_FALSE(rig.ever(PlayerPhase::failed));
     }},
    {"a stream the TV gives up on at once is encoded next; after that nothing more is tried",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().live, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(test_access(rig.core()).request()->step, CastStep::as_decided);
         tv.end(IdleReason::error);
         // The error travels from the TV to the core, whose phase may still be playing from the
         // first stream. Waiting for the second LOAD ties the check that follows to the new
         // stream.
         ASSERT_TRUE(wait_until([&] { return tv.loads() == 2u; }, 30s));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(test_access(rig.core()).request()->step, CastStep::encode_picture);
         tv.end(IdleReason::error);
         ASSERT_TRUE(rig.reaches(PlayerPhase::ended, 30s));
         EXPECT_EQ(rig.core().state().ending, CastEnding::unplayable);
         // The steps here run from as_decided to encode_picture and end there. The pause leaves
         // time for a third LOAD, which must not come.
         testing::pump_events(3s);
         EXPECT_EQ(tv.loads(), 2u);
         EXPECT_EQ(rig.core().state().phase, PlayerPhase::ended);
     }},
    {"two quick restarts: the last one plays and none is reported failed",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().live, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         // Both seeks are made with no event loop between them, so the second meets the first
         // restart unfinished. The total of 2 LOADs, one for the cast and one for 50 s, shows that
         // the stream for 20 s never reached the TV.
         rig.core().seek(Seconds(20));
         rig.core().seek(Seconds(50));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         testing::pump_events(1s);
         EXPECT_EQ(rig.core().state().phase, PlayerPhase::playing);
         EXPECT_FALSE(rig.ever(PlayerPhase::failed));
         EXPECT_EQ(test_access(rig.core()).request()->start_at, Seconds(50));
         EXPECT_EQ(tv.loads(), 2u);
     }},
    {"a season plays in order: each end casts the next episode to the same TV with its own subtitles",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         // Only the first episode is opened; the queue of three shows that the core adds the later
         // ones itself.
         rig.core().open({rig_movies().episodes.at(0)});
         ASSERT_EQ(rig.core().state().queue.size(), 3u) << "the later episodes were not queued";
         rig.core().cast(rig.device(den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         // episode counts from 1 and the queue from 0. For episode 2 the TV must have had 2 LOADs,
         // current must be 1, the title must contain S01E02 and the cues "Episode 2".
         for (int episode = 2; episode <= 3; ++episode) {
             tv.end(IdleReason::finished);
             ASSERT_TRUE(wait_until([&] { return tv.loads() == static_cast<std::size_t>(episode); }, 20s));
             ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
             EXPECT_EQ(rig.core().state().current, episode - 1);
             const auto load = testing::received(tv.log(), QStringLiteral("media"), QStringLiteral("LOAD")).back();
             const QJsonObject media = load.value(QStringLiteral("media")).toObject();
             EXPECT_TRUE(media.value(QStringLiteral("metadata"))
                             .toObject()
                             .value(QStringLiteral("title"))
                             .toString()
                             .contains(QStringLiteral("S01E0%1").arg(episode)));
             const QByteArray cues = testing::http_get(testing::first_track_url(load));
             EXPECT_TRUE(cues.contains(QStringLiteral("Episode %1").arg(episode).toUtf8())) << cues.toStdString();
         }
         // The last episode has no successor, so the same end that led to a cast before now ends
         // the queue, and the LOADs stay at 3.
         tv.end(IdleReason::finished);
         ASSERT_TRUE(rig.reaches(PlayerPhase::ended, 20s));
         EXPECT_EQ(rig.core().state().ending, CastEnding::finished);
         testing::pump_events(1s);
         EXPECT_EQ(tv.loads(), 3u);
     }},
    {"Next and Previous move through the queue on the TV; a movie that vanished is skipped with a line naming it",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         // The sequence relies on there being no file of this name in the rig's folder.
         const QString gone = rig_movies().folder.filePath(QStringLiteral("Gone.mp4"));
         // The queue holds episode 1 at 0, episode 2 at 1, the absent file at 2 and episode 3 at
         // 3. The steps go 0, 1, 0, 1 and then past 2 to 3, with one LOAD for each movie that
         // plays: five in all, none for the absent one.
         rig.core().open({rig_movies().episodes.at(0), rig_movies().episodes.at(1), gone, rig_movies().episodes.at(2)});
         rig.core().cast(rig.device(den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         rig.core().next();
         ASSERT_TRUE(wait_until([&] { return tv.loads() == 2u; }, 20s));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         rig.core().previous();
         ASSERT_TRUE(wait_until([&] { return tv.loads() == 3u; }, 20s));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(rig.core().state().current, 0);
         rig.core().next();
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         rig.core().next();
         ASSERT_TRUE(wait_until([&] { return tv.loads() == 5u; }, 20s));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_EQ(rig.core().state().current, 3);
         EXPECT_TRUE(rig.core().state().notice.contains(QStringLiteral("Gone.mp4")))
             << rig.core().state().notice.toStdString();
         EXPECT_FALSE(rig.ever(PlayerPhase::failed));
     }},
    {"two quick jumps in live conversion move twice",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().live, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         const double from = rig.core().state().position.count();
         rig.core().jump(Seconds(30));
         rig.core().jump(Seconds(30));
         // The second jump has to count from the first one's target. Counted from the position
         // still playing it would give from + 30, far outside the tolerance. The 3 s allow for the
         // film moving on between reading the position and jumping.
         EXPECT_NEAR(test_access(rig.core()).request()->start_at.count(), from + 60.0, 3.0);
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         // The stream may begin at a keyframe up to 2 s before the target, so the bound lies 4 s
         // below from + 60.
         EXPECT_GE(test_access(rig.core()).stream_start(), Seconds(from + 56.0));
         EXPECT_EQ(tv.loads(), 2u);
     }},
    {"Pause during a restart reaches the new stream",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().live, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         rig.core().seek(Seconds(50));
         // Called while the new stream is still being prepared, so there is nothing of it on the
         // TV to pause yet. The core has to keep the wish and carry it out once the new stream is
         // there.
         rig.core().pause();
         ASSERT_TRUE(rig.reaches(PlayerPhase::paused, 30s));
         ASSERT_TRUE(wait_until([&] { return tv.loads() == 2u; }));
         ASSERT_TRUE(tv.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("PAUSE"))));
         const auto log = tv.log().events();
         // Finds the last LOAD and the last PAUSE by their place in the log. The waits above have
         // shown that both exist, so the starting value of 0 cannot pass for a find.
         std::size_t last_load = 0, last_pause = 0;
         for (std::size_t i = 0; i < log.size(); ++i) {
             if (SimLog::message(QStringLiteral("media"), QStringLiteral("LOAD"))(log[i]))
                 last_load = i;
             if (SimLog::message(QStringLiteral("media"), QStringLiteral("PAUSE"))(log[i]))
                 last_pause = i;
         }
         EXPECT_GT(last_pause, last_load) << "the pause went to the stream before the restart";
         // A pause that held only for a moment would be undone by now; the fresh poll then checks
         // the phase against the TV's own report.
         testing::pump_events(1500ms);
         rig.core().poll_status();
         EXPECT_EQ(rig.core().state().phase, PlayerPhase::paused);
     }},
    {"a jump past the end of a live conversion lands near the end instead of failing",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv&, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().live, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         rig.core().seek(Seconds(500));
         // The 500 s asked for are cut to 110 s before the restart, which leaves some film to
         // convert. The request itself holds the limited value, not the one asked for.
         EXPECT_NEAR(test_access(rig.core()).request()->start_at.count(), 110.0, 0.1);
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         EXPECT_FALSE(rig.ever(PlayerPhase::failed));
     }},
    {"after another sender takes the TV over, nothing of ours is sent to its movie",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().direct, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         tv.end(IdleReason::interrupted);
         ASSERT_TRUE(rig.reaches(PlayerPhase::ended, 10s));
         EXPECT_EQ(rig.core().state().ending, CastEnding::stopped_on_tv);
         const auto commands = [&] {
             return tv.count(QStringLiteral("media"), QStringLiteral("STOP")) +
                    tv.count(QStringLiteral("media"), QStringLiteral("SEEK")) +
                    tv.count(QStringLiteral("media"), QStringLiteral("PLAY")) +
                    tv.count(QStringLiteral("media"), QStringLiteral("PAUSE"));
         };
         // Compared with a count from before and not with zero, so earlier traffic does not
         // matter. Stop is among the four commands because it too would act on the other sender's
         // movie.
         const std::size_t before = commands();
         rig.core().seek(Seconds(10));
         rig.core().play();
         rig.core().jump(Seconds(30));
         rig.core().stop();
         testing::pump_events(1s);
         EXPECT_EQ(commands(), before) << "a command reached the other sender's movie";
     }},
    {"an ffmpeg that dies mid-film is noticed: the playlist ends and the TV's end is the conversion's",
     {},
     {},
     20s,
     [](CoreRig& rig, SimulatedTv& tv, SimulatedTv&) {
         test_access(rig.core()).cast(rig.request(rig_movies().live, den));
         ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
         // The path is kept from before the kill, so reading the playlist later does not depend on
         // the core still holding a transcoder.
         const QString playlist =
             QDir(test_access(rig.core()).transcoder()->output_directory()).filePath(QStringLiteral("index.m3u8"));
         // SIGKILL cannot be caught, so ffmpeg has no chance to close the playlist itself. An end
         // tag found afterwards must have been written by the program.
         for (const pid_t pid : testing::descendant_processes(QStringLiteral("ffmpeg")))
             ::kill(pid, SIGKILL);
         ASSERT_TRUE(wait_until(
             [&] {
                 rig.core().poll_status();
                 return rig.core().state().notice.contains(QStringLiteral("stopped early"));
             },
             10s))
             << rig.core().state().notice.toStdString();
         QFile file(playlist);
         ASSERT_TRUE(file.open(QIODevice::ReadOnly));
         // In HLS this tag says that no more segments will follow. Without it a player takes the
         // playlist for a growing one and goes on asking for more.
         EXPECT_TRUE(file.readAll().contains("#EXT-X-ENDLIST"));
         tv.end(IdleReason::finished);
         ASSERT_TRUE(rig.reaches(PlayerPhase::ended, 10s));
         // The TV reports a normal finish because it played everything the playlist held. The core
         // has to remember that the conversion broke off, or the person would be told the film was
         // over.
         EXPECT_EQ(rig.core().state().ending, CastEnding::conversion_stopped);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Sequence. Without it a failing test would describe its parameter as raw bytes.
void PrintTo(const Sequence& sequence, std::ostream* out)
{
    *out << sequence.name;
}

class CastingCore : public ::testing::TestWithParam<Sequence> {};

// Runs one entry of the table on a fresh rig. The inner braces matter: they destroy the rig, and
// the core with it, before the count, so an ffmpeg still alive then has outlived its owner.
TEST_P(CastingCore, Sequence)
{
    const Sequence& s = GetParam();
    ASSERT_FALSE(rig_movies().direct.isEmpty());
    {
        CoreRig rig({.tvs = {{den, s.den_faults}, {living, s.living_faults}}, .load_wait = s.load_wait});
        s.run(rig, rig.tv(den), rig.tv(living));
    }
    EXPECT_EQ(ffmpegs(), 0u) << "a conversion outlived the core";
}

// GoogleTest wants unique names made of letters, digits and underscores. Other characters are
// dropped and the next letter or digit is raised: "Stop while the TV launches its media app: no
// LOAD comes after" becomes StopWhileTheTVLaunchesItsMediaAppNoLOADComesAfter.
INSTANTIATE_TEST_SUITE_P(Sequences, CastingCore, ::testing::ValuesIn(sequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                             std::string name;
                             bool upper = true;
                             for (const char* c = info.param.name; *c; ++c) {
                                 // The character functions are defined for the values of unsigned
                                 // char and EOF, so a plain char, which may be negative, is
                                 // converted first.
                                 if (std::isalnum(static_cast<unsigned char>(*c))) {
                                     name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
                                     upper = false;
                                 } else {
                                     upper = true;
                                 }
                             }
                             return name;
                         });

TEST(CastingCoreConnect, ATvThatNeverAnswersFailsTheCastAndNothingIsConnected)
{
    // The kernel accepts the connection and nobody says anything, not even
    // TLS.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    // Zeroing the structure leaves the port at 0, which lets the kernel choose a free one at bind.
    // getsockname then writes the chosen port back into the same structure, in network order,
    // hence the ntohs further down.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
    // listen is enough for a client's TCP connection to succeed; accept is never called. The cast
    // thus gets past connecting and has to give up by its own time limit.
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    DiscoveredReceiver mute;
    mute.uuid = QStringLiteral("5f0c1d2e3a4b4c5d8e9f0011223344ff");
    mute.friendly_name = QStringLiteral("Mute");
    mute.host = QStringLiteral("127.0.0.1");
    mute.port = ntohs(address.sin_port);
    CoreRig rig({.tvs = {}, .others = {mute}});
    test_access(rig.core()).cast(rig.request(rig_movies().direct, QStringLiteral("Mute")));
    ASSERT_TRUE(rig.reaches(PlayerPhase::failed, 30s));
    EXPECT_EQ(rig.core().state().failure,
              QStringLiteral("Could not connect to the Cast device: the device did not answer in time"));
    // Polling with no TV connected must be harmless and must not make the state claim a report
    // from a device.
    rig.core().poll_status();
    EXPECT_FALSE(rig.core().state().device_reported);
    ::close(silent);
}

TEST(CastingCoreConnect, AFailedCastToASecondTvLeavesTheFirstPlayingAndControllable)
{
    DiscoveredReceiver gone;
    gone.uuid = QStringLiteral("5f0c1d2e3a4b4c5d8e9f0011223344aa");
    gone.friendly_name = QStringLiteral("Gone");
    gone.host = QStringLiteral("127.0.0.1");
    // The connection is refused here, unlike with the silent TV above, so the failure comes from
    // the connecting itself.
    gone.port = 9;  // nobody listens there
    CoreRig rig({.tvs = {{den}}, .others = {gone}});
    SimulatedTv& tv = rig.tv();
    test_access(rig.core()).cast(rig.request(rig_movies().live, den));
    ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
    // This overload takes just a device and sends the movie that is already playing there, as a
    // person would who picks another TV.
    rig.core().cast(rig.device(QStringLiteral("Gone")));
    // The phase stays at playing for the first TV, so it cannot show that the second cast failed.
    // The failure text is the sign to wait for.
    ASSERT_TRUE(wait_until([&] { return !rig.core().state().failure.isEmpty(); }, 30s));
    EXPECT_EQ(rig.core().state().phase, PlayerPhase::playing);
    EXPECT_EQ(rig.core().state().device_name, den);
    // Exactly one: 0 would mean that the first TV lost its stream, 2 that the failed cast left a
    // conversion of its own behind.
    EXPECT_EQ(ffmpegs(), 1u) << "the conversion feeding the first TV was ended";
    rig.core().pause();
    EXPECT_TRUE(tv.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("PAUSE"))));
    EXPECT_EQ(rig.core().state().phase, PlayerPhase::paused);
    rig.core().stop();
    EXPECT_TRUE(tv.log().wait_for(SimLog::message(QStringLiteral("media"), QStringLiteral("STOP"))));
    EXPECT_TRUE(wait_until([] { return ffmpegs() == 0u; }, 10s)) << "the conversion outlived the Stop";
}

// A film of a few gigabytes with its subtitles inside: the LOAD does not
// wait for ffmpeg to read the whole file, and a jump only shifts the cues
// the first read found.
TEST(CastingCoreBigMovie, TheCastStartsWithinSecondsAndAJumpShiftsTheCuesReadOnce)
{
    // 4 GiB cover the joined film of over 3 GB and the piece it is made from. With less room the
    // test is skipped, not failed, since that says nothing about the core.
    constexpr qint64 needed = 4LL << 30;
    const QStorageInfo storage(QDir::tempPath());
    if (storage.bytesAvailable() < needed)
        GTEST_SKIP() << "needs 4 GiB free in " << QDir::tempPath().toStdString() << " for a big movie, has "
                     << storage.bytesAvailable() / (1 << 20) << " MiB";
    const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    const std::optional<QString> ffprobe = locate_binary(QStringLiteral("ffprobe"));
    ASSERT_TRUE(ffmpeg && ffprobe);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString piece = folder.filePath(QStringLiteral("piece.mkv"));
    const QString big = folder.filePath(QStringLiteral("Big.mkv"));
    {
        const QString srt = folder.filePath(QStringLiteral("cues.srt"));
        testing::write_subtitles(srt);
        testing::MovieRecipe recipe;
        recipe.width = 640;
        recipe.height = 360;
        recipe.frame_rate = 25;
        recipe.audio_codec = QStringLiteral("ac3");  // live conversion, so a jump is a new preparation
        recipe.inner_subtitles = srt;
        recipe.inner_subtitle_codec = QStringLiteral("srt");
        testing::MovieMaker maker;
        maker.start(piece, recipe);
        maker.wait_all();
        // About 4.5 MB a piece: 700 of them, copied, make 3 GB.
        QFile list(folder.filePath(QStringLiteral("pieces.txt")));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        QTextStream out(&list);
        for (int i = 0; i < 700; ++i)
            out << "file '" << piece << "'\n";
        out.flush();
        list.close();
        // "-c copy" joins without encoding again, "-map 0" takes along all the streams, the
        // subtitles included, and "-safe 0" lets the list use absolute paths.
        const ProcessResult joined =
            run_process({ffmpeg->toStdString(), "-nostdin", "-v", "error", "-f", "concat", "-safe", "0", "-i",
                         list.fileName().toStdString(), "-map", "0", "-c", "copy", big.toStdString()},
                        5min);
        ASSERT_EQ(joined.exit_status, 0) << joined.standard_error;
        ASSERT_GT(QFileInfo(big).size(), 3000000000LL);
    }
    // Each piece follows the one before at the piece's length.
    const ProcessResult length = run_process({ffprobe->toStdString(), "-v", "error", "-show_entries", "format=duration",
                                              "-of", "csv=p=0", piece.toStdString()},
                                             30s);
    const double piece_seconds = QByteArray::fromStdString(length.standard_output).trimmed().toDouble();
    // Each piece must reach beyond its cue at 40 s, or the cue expected after the jump would not
    // exist.
    ASSERT_GT(piece_seconds, 40.0);

    {
        CoreRig rig;
        SimulatedTv& tv = rig.tv();
        const std::shared_ptr<SubtitleExtracts> extracts = test_access(rig.core()).subtitle_extracts();
        CastRequest request = rig.request(big, den);
        request.subtitles = {inner_stream(2)};
        request.shown_subtitle = 0;
        // The clock starts just before the cast and is read after the LOAD is seen, so the
        // measured time covers the whole preparation and not only the subtitles.
        const auto clicked = std::chrono::steady_clock::now();
        test_access(rig.core()).cast(request);
        ASSERT_TRUE(wait_until([&] { return tv.loads() == 1u; }, 20s));
        const auto to_load = std::chrono::steady_clock::now() - clicked;
        ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
        EXPECT_EQ(rig.core().state().mode, CastMode::live);
        // A generous bound: the LOAD waits for the read no longer than
        // the preparation's patience.
        EXPECT_LT(to_load, 10s);
        EXPECT_LT(test_access(rig.core()).last_timings().subtitles, inner_subtitle_patience + 1s);
        EXPECT_EQ(extracts->reads_started(), 1);
        // Whether or not the first LOAD had the track, the read goes on
        // and the next preparation finds it.
        EXPECT_TRUE(extracts->get(big, 2, {}, {}, 120s));

        // Deep in the film, on no keyframe: the copy begins 1 s earlier.
        const int loop = 300;
        // Piece 300, counted from 0, begins at 300 lengths. With pieces of 100 s the target would
        // be 30037 s, and the copied picture would begin at the keyframe at 30036 s.
        const double target = loop * piece_seconds + 37.0;
        rig.core().seek(Seconds(target));
        EXPECT_TRUE(rig.reaches(PlayerPhase::preparing, 1s));
        ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
        EXPECT_EQ(tv.loads(), 2u);
        EXPECT_EQ(extracts->reads_started(), 1) << "the jump read the movie again";
        const double start = test_access(rig.core()).stream_start().count();
        EXPECT_NEAR(start, target - 1.0, 0.1);

        const auto load = testing::received(tv.log(), QStringLiteral("media"), QStringLiteral("LOAD")).back();
        const QString track = testing::first_track_url(load);
        ASSERT_FALSE(track.isEmpty());
        const std::optional<double> forty = testing::cue_start(testing::http_get(track), QStringLiteral("Forty"));
        ASSERT_TRUE(forty) << track.toStdString();
        // Each piece repeats the cue "Forty", so the right one has to be told from its 700
        // likenesses. In the stream it comes 4 s after the start: start is 300 lengths + 36, and
        // the sum 300 lengths + 40.
        EXPECT_NEAR(*forty + start, loop * piece_seconds + 40.0, 0.1);
        rig.core().stop();
    }
    EXPECT_TRUE(wait_until([] { return ffmpegs() == 0u; }, 10s)) << "an ffmpeg outlived the core";
    // Deleting the folder explicitly gives a result to check, so several gigabytes are not left
    // behind unnoticed.
    EXPECT_TRUE(folder.remove());
}

// A read of the stream inside the movie that waits for a file named after
// the movie in `folder`, as a read of a slow disk would take its time, and
// that leaves its shell's pid beside it.
SubtitleExtracts::Reader held_reader(const QString& folder)
{
    // The folder is captured by value, since the reader is called long after held_reader has
    // returned.
    return [folder](const QString& movie, int stream, const StopToken& stop) {
        // For Film.mkv the stem is Film inside the folder: the shell writes its pid to Film.pid
        // and loops until Film.go exists. Movies with different base names can therefore be held
        // and released separately.
        const std::string stem = QDir(folder).filePath(QFileInfo(movie).completeBaseName()).toStdString();
        const std::string script =
            "echo $$ > '" + stem + ".pid'; while [ ! -e '" + stem + ".go' ]; do sleep 0.05; done";
        // The stop token goes to the waiting shell and to the real read after it, so a stop takes
        // effect in either stage.
        run_process({"/bin/sh", "-c", script}, 120s, stop);
        return read_subtitle_stream(movie, stream, stop);
    };
}

// Waits until the shell has written its pid. The file can be absent or still empty at first; both
// give 0 and the wait goes on. If time runs out 0 is returned, which callers must rule out before
// using it, because kill takes 0 to mean the caller's own process group.
pid_t reader_pid(const QString& folder, const QString& movie)
{
    pid_t pid = 0;
    wait_until([&] {
        QFile file(QDir(folder).filePath(QFileInfo(movie).completeBaseName() + QStringLiteral(".pid")));
        pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        return pid > 0;
    });
    return pid;
}

bool process_gone(pid_t pid)
{
    // Signal 0 sends nothing and only checks for the process. ESRCH alone counts as gone, since a
    // refusal for lack of permission would mean that it exists. A child that has ended but was not
    // yet waited for still exists, so true also means it was reaped.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(CastingCoreInnerSubtitles, ACastThatCannotWaitForTheReadGoesWithoutTheTrackAndTheJumpAfterItHasIt)
{
    QTemporaryDir folder;
    const QString srt = folder.filePath(QStringLiteral("cues.srt"));
    testing::write_subtitles(srt);
    testing::MovieRecipe recipe;
    recipe.audio_codec = QStringLiteral("ac3");
    recipe.inner_subtitles = srt;
    recipe.inner_subtitle_codec = QStringLiteral("srt");
    const QString movie = folder.filePath(QStringLiteral("Film.mkv"));
    testing::MovieMaker maker;
    maker.start(movie, recipe);
    maker.wait_all();

    // Film.go does not exist yet, so the read cannot finish while the first LOAD is being
    // prepared. The cast has to run out of patience and go without the track, whatever the speed
    // of the machine.
    CoreRig rig({.subtitle_reader = held_reader(folder.path())});
    SimulatedTv& tv = rig.tv();
    CastRequest request = rig.request(movie, den);
    request.subtitles = {inner_stream(2)};
    request.shown_subtitle = 0;
    test_access(rig.core()).cast(request);
    ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
    auto loads = testing::received(tv.log(), QStringLiteral("media"), QStringLiteral("LOAD"));
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_TRUE(testing::first_track_url(loads.back()).isEmpty()) << "the LOAD waited for the read";
    EXPECT_LT(test_access(rig.core()).last_timings().subtitles, inner_subtitle_patience + 1s);

    // The read goes on beside what plays, and the next jump carries it.
    const pid_t reader = reader_pid(folder.path(), movie);
    ASSERT_GT(reader, 0);
    EXPECT_FALSE(process_gone(reader));
    // Creating the empty file is enough to release the shell; the temporary QFile closes it at the
    // end of the statement.
    QFile(folder.filePath(QStringLiteral("Film.go"))).open(QIODevice::WriteOnly);
    // Waits for the complete result before the jump. Otherwise the second preparation could race
    // the read and go without the track as well.
    ASSERT_TRUE(test_access(rig.core()).subtitle_extracts()->get(movie, 2, {}, {}, 30s));
    rig.core().seek(Seconds(37));
    EXPECT_TRUE(rig.reaches(PlayerPhase::preparing, 1s));
    ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
    loads = testing::received(tv.log(), QStringLiteral("media"), QStringLiteral("LOAD"));
    ASSERT_EQ(loads.size(), 2u);
    const QString track = testing::first_track_url(loads.back());
    ASSERT_FALSE(track.isEmpty());
    const double start = test_access(rig.core()).stream_start().count();
    const std::optional<double> forty = testing::cue_start(testing::http_get(track), QStringLiteral("Forty"));
    ASSERT_TRUE(forty);
    // The jump to 37 s begins before the cue, so the cue is still ahead in the new stream. Adding
    // the stream's real start gives 40 s whichever keyframe it began at.
    EXPECT_NEAR(*forty + start, 40.0, 0.1);
    // The second LOAD got its track from the first read. A count of 2 would mean that the jump had
    // read the movie again.
    EXPECT_EQ(test_access(rig.core()).subtitle_extracts()->reads_started(), 1);
    EXPECT_TRUE(rig.core().state().notice.isEmpty()) << rig.core().state().notice.toStdString();
}

// A read still running is ended at once, its child with it, by whatever
// makes it nobody's concern.
TEST(CastingCoreInnerSubtitles, StopOrACastOfAnotherMovieEndsTheReadAtOnce)
{
    QTemporaryDir folder;
    const QString srt = folder.filePath(QStringLiteral("cues.srt"));
    testing::write_subtitles(srt);
    testing::MovieRecipe recipe;
    recipe.seconds = 20;
    recipe.audio_codec = QStringLiteral("ac3");
    recipe.inner_subtitles = srt;
    recipe.inner_subtitle_codec = QStringLiteral("srt");
    testing::MovieMaker maker;
    const QStringList movies{folder.filePath(QStringLiteral("A.mkv")), folder.filePath(QStringLiteral("B.mkv")),
                             folder.filePath(QStringLiteral("C.mkv"))};
    for (const QString& movie : movies)
        maker.start(movie, recipe);
    maker.wait_all();

    CoreRig rig({.subtitle_reader = held_reader(folder.path())});
    // Returns whether the movie came to play and leaves the judging to the caller, because ASSERT
    // macros can be used only in functions that return void.
    const auto cast = [&](const QString& movie) {
        CastRequest request = rig.request(movie, den);
        request.subtitles = {inner_stream(2)};
        request.shown_subtitle = 0;
        test_access(rig.core()).cast(request);
        return rig.reaches(PlayerPhase::playing);
    };
    struct Ender {
        const char* what;
        std::function<void()> end;
    };
    const Ender enders[] = {
        {"a cast of another movie", [&] { EXPECT_TRUE(cast(movies[1])); }},
        {"Stop", [&] { rig.core().stop(); }},
    };
    // The first round holds the read of A and ends it by casting B; the second holds the read of C
    // and ends it by Stop. No .go file is ever made, so a read that goes away here was ended and
    // did not finish by itself.
    for (std::size_t i = 0; i < std::size(enders); ++i) {
        SCOPED_TRACE(enders[i].what);
        const QString& movie = movies[i == 0 ? 0 : 2];
        ASSERT_TRUE(cast(movie));
        const pid_t reader = reader_pid(folder.path(), movie);
        ASSERT_GT(reader, 0);
        EXPECT_FALSE(process_gone(reader));
        enders[i].end();
        // The shell would loop for much longer than these 2 s, so running out of its own time
        // cannot pass for being stopped.
        EXPECT_TRUE(wait_until([&] { return process_gone(reader); }, 2s));
    }
    EXPECT_TRUE(rig.core().state().notice.isEmpty()) << "a stopped read is no failure";
}

TEST(CastingCoreInnerSubtitles, AReadThatFailsIsANoticeAndTheCastPlaysOn)
{
    // The injected reader throws at once in place of reading, so the test needs no damaged movie.
    // The core has to turn the exception into a notice and keep it away from the cast.
    CoreRig rig({.subtitle_reader = [](const QString&, int, const StopToken&) -> QByteArray {
        throw std::runtime_error("ffmpeg could not read it");
    }});
    CastRequest request = rig.request(rig_movies().live, den);
    request.subtitles = {inner_stream(2)};
    request.shown_subtitle = 0;
    test_access(rig.core()).cast(request);
    ASSERT_TRUE(rig.reaches(PlayerPhase::playing));
    // The read runs beside the cast, so its failure may be reported only after playing has begun;
    // hence a wait and not an immediate check.
    EXPECT_TRUE(wait_until([&] { return !rig.core().state().notice.isEmpty(); }, 5s));
    // The text is compared whole and names the file, so it depends on the rig's live movie being
    // called Live.mkv.
    EXPECT_EQ(rig.core().state().notice,
              QStringLiteral("Could not read the subtitles inside \u201cLive.mkv\u201d; it plays without them."));
    EXPECT_EQ(rig.core().state().phase, PlayerPhase::playing);
    EXPECT_TRUE(testing::first_track_url(
                    testing::received(rig.tv().log(), QStringLiteral("media"), QStringLiteral("LOAD")).back())
                    .isEmpty());
}

TEST(CastingCoreConnect, CommandsAfterShutdownDoNothing)
{
    CoreRig rig({.tvs = {{den}}});
    SimulatedTv& tv = rig.tv();
    rig.core().shutdown();
    test_access(rig.core()).cast(rig.request(rig_movies().direct, den));
    rig.core().play();
    rig.core().stop();
    testing::pump_events(500ms);
    // The phase is idle and not stopped, which shows that even stop() changes nothing after
    // shutdown. The half second before it gives a cast that had slipped through time to reach the
    // TV.
    EXPECT_EQ(rig.core().state().phase, PlayerPhase::idle);
    EXPECT_EQ(tv.loads(), 0u);
}

}  // namespace
}  // namespace reelhome

int main(int argc, char** argv)
{
    // Comes first, so that the user folders are switched before the application object or a test
    // can look them up.
    reelhome::testing::use_private_user_folders();
    // Qt keeps a reference to argc, and its sockets and timers need this object, so it has to live
    // until the last test is over.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The tests run without exec(), so Qt's events are handled only while a test pumps them. A
    // plain sleep in a test would hold up the core and the simulated TVs that rely on them.
    return RUN_ALL_TESTS();
}
