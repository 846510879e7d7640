/*
 * Plays the sender's side and the TV's side of a cast session against a LoadTracker by direct
 * calls, with no network. A row is a list of steps run in order on one tracker; a Transcript turns
 * each returned TrackerOutput into short words and keeps the raw messages. A step that answers for
 * the TV looks up the request id in that transcript, so the request must have been recorded by an
 * earlier step. The second test reads the outputs directly, to check payload fields and media
 * snapshots that the words do not show.
 */
#include "cast/cast_namespaces.h"
#include "cast/load_tracker.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <functional>
#include <vector>

using namespace reelhome;

namespace {

// Everything the tracker has said so far, as short words a row can list:
// "destination:TYPE" for each message, and what it told the waiters.
struct Transcript {
    // Kept whole beside the words, because request_of() needs request ids and the words leave them
    // out.
    std::vector<OutgoingMessage> messages;
    std::vector<QString> sent;
    std::vector<QString> settled;
    std::vector<QString> news;

    // Runs once per step, so each list keeps the order in which the tracker spoke. The order
    // between lists is lost: a row cannot say whether a message went out before or after a load
    // settled.
    void add(const TrackerOutput& out)
    {
        for (const OutgoingMessage& message : out.messages) {
            messages.push_back(message);
            // Gives "web-5:LOAD", or "web-5:STOP 3" when the payload names a media session, so a
            // row can check that the right session was addressed.
            QString word = message.destination + u':' + message.payload.value("type").toString();
            if (message.payload.contains("mediaSessionId"))
                word += u' ' + QString::number(message.payload.value("mediaSessionId").toInteger());
            sent.push_back(word);
        }
        for (const LoadSettled& settled : out.settled) {
            // The result's numeric value is the index, so the words must stand in the order of the
            // enum: value 1 for load 2 reads "2 failed".
            static const char* const results[] = {"active", "failed", "refused"};
            QString word = QString::number(settled.load) + u' ' + QLatin1String(results[int(settled.result)]);
            // An empty message adds no colon, which is why a load that succeeded reads just "1
            // active".
            if (!settled.message.empty())
                word += QStringLiteral(": ") + QString::fromStdString(settled.message);
            // The loop variable hides the member of the same name, hence `this`.
            this->settled.push_back(word);
        }
        if (out.ready)
            news.push_back(QStringLiteral("ready"));
        // Each reason but finished becomes "ended other", so a row can tell the natural end from
        // the rest but not which of the rest it was.
        if (out.movie_ended)
            news.push_back(QStringLiteral("ended ") +
                           (*out.movie_ended == IdleReason::finished ? QStringLiteral("finished") : "other"));
        if (out.media_app_closed)
            news.push_back(QStringLiteral("app closed"));
        if (out.closed)
            news.push_back(QStringLiteral("closed: ") + QString::fromStdString(*out.closed));
    }

    // The request id of the last message of this type, which the TV's
    // answer names.
    qint64 request_of(const char* type) const
    {
        // Searched from the newest back: after two LOADs the second one's id is found, so an
        // answer belongs to the latest request.
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->payload.value("type").toString() == QLatin1String(type))
                return it->payload.value("requestId").toInteger();
        return -1;
    }
};

using Step = std::function<TrackerOutput(LoadTracker&, const Transcript&)>;

// Each row begins with this step. Like the builders below it returns a function that runs after
// the builder itself has returned, so arguments are captured by value and not by reference.
Step connect_up()
{
    return [](LoadTracker& t, const Transcript&) { return t.connected(); };
}

// A receiver status, with the default media receiver running or not.
Step receiver_says(bool app_runs)
{
    // Without the app the list is present but empty. Rows use that both for an app not yet
    // launched and for another app having taken the screen.
    return [app_runs](LoadTracker& t, const Transcript&) {
        QJsonArray apps;
        // "web-5" becomes the address of the media app: later media messages go to it and come
        // from it.
        if (app_runs)
            apps.append(QJsonObject{{"appId", cast_ns::default_media_receiver_app_id}, {"transportId", "web-5"}});
        return t.receive(cast_ns::receiver, cast_ns::platform_receiver_id,
                         {{"type", "RECEIVER_STATUS"},
                          {"requestId", 0},
                          {"status", QJsonObject{{"applications", apps}, {"volume", QJsonObject{{"level", 1.0}}}}}});
    };
}

// Describes one session with a duration of 60 seconds and no currentTime, so a snapshot made from
// it has a duration but no position. The idle reason is left out unless the caller gives one.
QJsonObject media_status(qint64 request_id, qint64 session, const char* state, const char* reason = nullptr)
{
    QJsonObject entry{{"mediaSessionId", session}, {"playerState", state}, {"media", QJsonObject{{"duration", 60}}}};
    if (reason)
        entry["idleReason"] = reason;
    return {{"type", "MEDIA_STATUS"}, {"requestId", request_id}, {"status", QJsonArray{entry}}};
}

// A media status told to every sender (request id 0).
Step media_says(qint64 session, const char* state, const char* reason = nullptr)
{
    // State and reason are captured as bare pointers, so callers must pass text that outlives the
    // row, such as string literals.
    return [=](LoadTracker& t, const Transcript&) {
        return t.receive(cast_ns::media, "web-5", media_status(0, session, state, reason));
    };
}

// The TV answers the last LOAD.
Step load_answered(qint64 session, const char* state, const char* reason = nullptr)
{
    // The request id is looked up when the step runs, because no LOAD exists yet while the row is
    // being built. The session number is the TV's own and independent of the load's: in the first
    // row load 2 plays as session 3.
    return [=](LoadTracker& t, const Transcript& so_far) {
        return t.receive(cast_ns::media, "web-5", media_status(so_far.request_of("LOAD"), session, state, reason));
    };
}

// The TV answers the last request of `asked` with a message of `type`.
Step answered_with(const QString& name_space, const char* asked, const char* type)
{
    // The sender follows from the namespace: media answers come from the app's transport, others
    // from the platform receiver.
    return [=](LoadTracker& t, const Transcript& so_far) {
        return t.receive(name_space, name_space == cast_ns::media ? "web-5" : cast_ns::platform_receiver_id,
                         {{"type", type}, {"requestId", so_far.request_of(asked)}});
    };
}

// The source decides what ends: "web-5" closes the media app, the platform receiver's id the whole
// session.
Step closed_by(const QString& source)
{
    return [=](LoadTracker& t, const Transcript&) {
        return t.receive(cast_ns::connection, source, {{"type", "CLOSE"}});
    };
}

// The number comes back in the settled words. The movie is the same each time, as rows compare
// message types and not the movie.
Step load(std::uint64_t number)
{
    return [number](LoadTracker& t, const Transcript&) {
        MediaLoad media;
        media.url = QStringLiteral("http://192.0.2.1:8123/media");
        media.content_type = QStringLiteral("video/mp4");
        return t.load(number, media);
    };
}

// The waiter giving up. The load then reads as failed with `stopped_early`, whether or not its
// LOAD had gone out.
Step withdraw(std::uint64_t number)
{
    return [number](LoadTracker& t, const Transcript&) { return t.withdraw(number); };
}

Step command(MediaCommand command)
{
    return [command](LoadTracker& t, const Transcript&) { return t.command(command); };
}

// One session and the three word lists it must leave. "ready" is the default news because the
// tracker tells it at the first receiver status, whether or not the media app runs.
struct Row {
    const char* what;
    std::vector<Step> steps;
    std::vector<QString> sent;
    std::vector<QString> settled;
    std::vector<QString> news = {QStringLiteral("ready")};
};

const QString stopped_early = QStringLiteral("failed: The movie was stopped before the TV started it.");

// The opening every session has: CONNECT, the receiver's status asked.
std::vector<QString> opening(std::vector<QString> rest)
{
    // `rest` is the function's own copy, so the two words can be put in front: a lone LAUNCH
    // becomes CONNECT, GET_STATUS, LAUNCH.
    rest.insert(rest.begin(), {"receiver-0:CONNECT", "receiver-0:GET_STATUS"});
    return rest;
}

}  // namespace

TEST(LoadTracker, Rows)
{
    const MediaCommand play = media_command::Play{};
    const MediaCommand pause = media_command::Pause{};
    const MediaCommand stop = media_command::Stop{};
    // In the first row load 1 sends LAUNCH and load 2 takes its place without a second one. The
    // status with the app running then brings CONNECT, GET_STATUS and a single LOAD, whose answer
    // settles load 2; load 1 gets no word. Where a LOAD is withdrawn after it went out, the load
    // settles at once, but the STOP waits for the answer, since session 3 has no known number
    // before that.
    const Row rows[] = {
        {"a load before the media app runs launches it once, and the newest load goes out when it runs",
         {connect_up(), receiver_says(false), load(1), load(2), receiver_says(true), load_answered(3, "PLAYING")},
         opening({"receiver-0:LAUNCH", "web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD"}),
         {"2 active"}},
        {"with the media app running the LOAD goes out at once",
         {connect_up(), receiver_says(true), load(1), load_answered(3, "BUFFERING")},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD"}),
         {"1 active"}},
        {"nothing is loaded before the first receiver status", {connect_up(), load(1)}, opening({}), {}, {}},
        {"an answer that the movie went idle with an error is a refusal",
         {connect_up(), receiver_says(true), load(1), load_answered(3, "IDLE", "ERROR")},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD"}),
         {"1 refused: The TV could not play the movie: it could not fetch or decode it."}},
        {"LOAD_FAILED speaks of the movie, LOAD_CANCELLED of the request",
         {connect_up(), receiver_says(true), load(1), answered_with(cast_ns::media, "LOAD", "LOAD_FAILED"), load(2),
          answered_with(cast_ns::media, "LOAD", "LOAD_CANCELLED")},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD", "web-5:LOAD"}),
         {"1 refused: The Cast device could not load the movie (LOAD_FAILED)",
          "2 failed: The Cast device could not load the movie (LOAD_CANCELLED)"}},
        {"a media player that cannot start fails the load waiting for it",
         {connect_up(), receiver_says(false), load(1), answered_with(cast_ns::receiver, "LAUNCH", "LAUNCH_ERROR")},
         opening({"receiver-0:LAUNCH"}),
         {"1 failed: The Cast device could not start its media player (LAUNCH_ERROR)"}},
        {"a load withdrawn before its LOAD went out never goes out, and the next load launches again",
         {connect_up(), receiver_says(false), load(1), withdraw(1), load(2)},
         opening({"receiver-0:LAUNCH", "receiver-0:LAUNCH"}),
         {"1 " + stopped_early}},
        {"a LOAD withdrawn after it went out: the session it makes is stopped once the TV names it",
         {connect_up(), receiver_says(true), load(1), withdraw(1), load_answered(3, "PLAYING")},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD", "web-5:STOP 3"}),
         {"1 " + stopped_early}},
        {"an answer that landed as the waiter gave up: what plays unwanted is stopped",
         {connect_up(), receiver_says(true), load(1), load_answered(3, "PLAYING"), withdraw(1)},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD", "web-5:STOP 3"}),
         {"1 active", "1 " + stopped_early}},
        {"the statuses of what played before the LOAD are not its answer; the new session's is",
         {connect_up(), receiver_says(true), media_says(2, "PLAYING"), load(1), media_says(2, "PLAYING"),
          media_says(3, "BUFFERING")},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD"}),
         {"1 active"}},
        {"another sender's movie is not ours to pause or stop; ours is",
         {connect_up(), receiver_says(true), media_says(9, "PLAYING"), command(pause), command(stop), load(1),
          load_answered(3, "PLAYING"), command(pause), command(play), command(stop)},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD", "web-5:PAUSE 3", "web-5:PLAY 3", "web-5:STOP 3"}),
         {"1 active"}},
        {"a seek and hidden subtitles go to our session, the volume to the receiver",
         {connect_up(), receiver_says(true), load(1), load_answered(3, "PLAYING"),
          command(media_command::Seek{Seconds(42)}), command(media_command::HideSubtitles{}),
          command(media_command::ShowSubtitle{2}), command(media_command::SetVolume{0.5})},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD", "web-5:SEEK 3", "web-5:EDIT_TRACKS_INFO 3",
                  "web-5:EDIT_TRACKS_INFO 3", "receiver-0:SET_VOLUME"}),
         {"1 active"}},
        {"a new subtitle look is an EDIT_TRACKS_INFO to our session, no new LOAD",
         {connect_up(), receiver_says(true), media_says(9, "PLAYING"),
          command(media_command::SetSubtitleLook{{SubtitleSize::huge, SubtitleStyle::box}}), load(1),
          load_answered(3, "PLAYING"),
          command(media_command::SetSubtitleLook{{SubtitleSize::huge, SubtitleStyle::box}})},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD", "web-5:EDIT_TRACKS_INFO 3"}),
         {"1 active"}},
        {"stop withdraws a load still waiting for the media app",
         {connect_up(), receiver_says(false), load(1), command(stop), receiver_says(true)},
         opening({"receiver-0:LAUNCH", "web-5:CONNECT", "web-5:GET_STATUS"}),
         {"1 " + stopped_early}},
        {"the media app closing while our LOAD is out fails the load",
         {connect_up(), receiver_says(true), load(1), closed_by("web-5")},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD"}),
         {"1 failed: The TV closed its media player while loading the movie. Try again."},
         {"ready", "app closed"}},
        {"another app taking the screen ends our media app, and commands stop going to it",
         {connect_up(), receiver_says(true), load(1), load_answered(3, "PLAYING"), receiver_says(false),
          command(pause)},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD"}),
         {"1 active"},
         {"ready", "app closed"}},
        {"our movie's end is news, the end of the one before it is not",
         {connect_up(), receiver_says(true), media_says(2, "PLAYING"), load(1), load_answered(3, "PLAYING"),
          media_says(2, "IDLE", "CANCELLED"), media_says(3, "IDLE", "FINISHED")},
         opening({"web-5:CONNECT", "web-5:GET_STATUS", "web-5:LOAD"}),
         {"1 active"},
         {"ready", "ended finished"}},
        {"the platform closing the connection ends the session",
         {connect_up(), receiver_says(true), closed_by(cast_ns::platform_receiver_id)},
         opening({"web-5:CONNECT", "web-5:GET_STATUS"}),
         {},
         {"ready", "closed: the device closed the connection"}},
    };
    for (const Row& row : rows) {
        // All rows fail at the same three checks, so the trace is what names the row.
        SCOPED_TRACE(row.what);
        // Fresh for each row, so no session, request id or waiting load carries over.
        LoadTracker tracker;
        Transcript transcript;
        // The step finishes before add() stores its output, so it sees the transcript as the
        // earlier steps left it.
        for (const Step& step : row.steps)
            transcript.add(step(tracker, transcript));
        // Whole lists are compared, so one message too many fails a row just as a missing one
        // does. EXPECT lets the remaining rows run.
        EXPECT_EQ(transcript.sent, row.sent);
        EXPECT_EQ(transcript.settled, row.settled);
        EXPECT_EQ(transcript.news, row.news);
    }
}

// The calls build on each other: the load needs the running app, the answer needs the load's
// request id, and the later statuses need the session that the answer opened.
TEST(LoadTracker, TheLoadCarriesTheMovieAndTheMediaStatusKeepsWhatTheTvLeftOut)
{
    LoadTracker tracker;
    // The outputs of this call and the next are dropped; they bring the tracker to the point where
    // a LOAD goes out at once.
    tracker.connected();
    tracker.receive(cast_ns::receiver, cast_ns::platform_receiver_id,
                    {{"type", "RECEIVER_STATUS"},
                     {"status", QJsonObject{{"applications",
                                             QJsonArray{QJsonObject{{"appId", cast_ns::default_media_receiver_app_id},
                                                                    {"transportId", "web-5"}}}}}}});
    MediaLoad media;
    media.url = QStringLiteral("http://192.0.2.1:8123/media");
    media.content_type = QStringLiteral("video/mp4");
    media.start_at = Seconds(90);
    const TrackerOutput sent = tracker.load(4, media);
    // A single message, as the app's CONNECT and GET_STATUS went out with the receiver status
    // above. ASSERT, because the next lines read messages[0].
    ASSERT_EQ(sent.messages.size(), 1u);
    EXPECT_EQ(sent.messages[0].payload.value("currentTime").toDouble(), 90.0);
    EXPECT_EQ(sent.load_sent, 4u);
    // The port in the movie's URL.
    EXPECT_EQ(sent.load_port, 8123);

    const qint64 request = sent.messages[0].payload.value("requestId").toInteger();
    // The snapshot's fields are playback, position and duration. The answer had no currentTime, so
    // the position is empty; 60 is the duration media_status() puts in.
    EXPECT_EQ(tracker.receive(cast_ns::media, "web-5", media_status(request, 3, "PLAYING")).media,
              (MediaStatusSnapshot{Playback::playing, std::nullopt, Seconds(60)}));
    // A later status without the media description: the duration stays.
    const TrackerOutput later = tracker.receive(
        cast_ns::media, "web-5",
        {{"type", "MEDIA_STATUS"},
         {"status", QJsonArray{QJsonObject{{"mediaSessionId", 3}, {"playerState", "PAUSED"}, {"currentTime", 12}}}}});
    // Position 12 comes from this status, duration 60 from the one before it.
    EXPECT_EQ(later.media, (MediaStatusSnapshot{Playback::paused, Seconds(12), Seconds(60)}));
    // An empty list: no session any more, shown as idle.
    const TrackerOutput empty =
        tracker.receive(cast_ns::media, "web-5", {{"type", "MEDIA_STATUS"}, {"status", QJsonArray{}}});
    // The remembered duration goes with the session, so the 60 does not linger.
    EXPECT_EQ(empty.media, (MediaStatusSnapshot{Playback::idle, std::nullopt, std::nullopt}));
    EXPECT_FALSE(tracker.has_media_session());
}
