#pragma once

#include "cast/device_status.h"
#include "cast/media_command.h"
#include "cast/media_load.h"
#include "cast/media_status.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reelhome {

// One message for the transport to send on the control connection.
struct OutgoingMessage {
    QString name_space;
    QString destination;
    QJsonObject payload;
};

// How a load ended, as far as the TV has told. `refused` is a failure the TV
// reported about the movie itself (it could not fetch or decode it).
enum class LoadResult { active, failed, refused };

struct LoadSettled {
    std::uint64_t load = 0;
    LoadResult result = LoadResult::failed;
    std::string message;  // empty when active
};

// What one input made of the session: the messages to send and the news for
// those who wait on the session. Empty fields are no news.
struct TrackerOutput {
    std::vector<OutgoingMessage> messages;
    std::vector<LoadSettled> settled;
    // The TV's first receiver status arrived: the session is ready.
    bool ready = false;
    std::optional<DeviceStatusSnapshot> device;
    // A new media status; the transport notes when it arrived, since
    // positions are reckoned from then.
    std::optional<MediaStatusSnapshot> media;
    // The movie of the last load went idle on the TV, for this reason.
    std::optional<IdleReason> movie_ended;
    // The media app that played our movie left the TV.
    bool media_app_closed = false;
    // The LOAD of this load went out, naming the media server's port.
    std::optional<std::uint64_t> load_sent;
    int load_port = -1;
    // The TV closed the control connection; the transport ends it with this.
    std::optional<std::string> closed;
};

// The sender's side of the Cast receiver and media protocols, without a
// socket or a thread: parsed messages and commands go in, the messages to
// send and the outcomes of loads come out. It launches the default media
// receiver when a load needs it, sends the LOAD once the app runs, matches
// answers to requests, tells which media session a load made, and stops what
// a withdrawn load started once the TV names its session. Media commands go
// only to the session our own load made: another sender's movie is not ours
// to pause or stop.
//
// One thread at a time; CastSession runs it on its network thread.
class LoadTracker {
public:
    // The TLS connection is up: CONNECT and ask for the receiver status.
    TrackerOutput connected();
    // A message on the receiver, media or connection namespace.
    TrackerOutput receive(const QString& name_space, const QString& source, const QJsonObject& payload);

    // Load `number` replaces any load before it; the LOAD goes out once
    // the media app runs, after a LAUNCH when it does not.
    TrackerOutput load(std::uint64_t number, MediaLoad media);
    // Load `number` is no longer wanted: a LOAD not yet sent never is, and
    // what one already sent starts is stopped once the TV names it.
    TrackerOutput withdraw(std::uint64_t number);
    // A command for what plays. Stop also withdraws the load under way;
    // the others reach only the media session our own load made.
    TrackerOutput command(const MediaCommand& command);
    // Asks for the media status again, when something of ours plays.
    TrackerOutput refresh_media_status();
    // Says goodbye to the media app and to the platform.
    TrackerOutput closing();
    // The connection is gone: nothing more is sent, and a load not yet sent
    // never will be.
    void closed();

    bool has_media_session() const { return _media_session.has_value(); }

private:
    struct PendingLoad {
        std::uint64_t number = 0;
        MediaLoad media;
    };

    void handle_receiver(const QJsonObject& payload, TrackerOutput& out);
    void handle_media(const QJsonObject& payload, TrackerOutput& out);
    void handle_connection(const QString& source, const QJsonObject& payload, TrackerOutput& out);
    void advance_load(TrackerOutput& out);
    void withdraw(std::uint64_t number, TrackerOutput& out);
    void lose_media_app(TrackerOutput& out);
    void send_to_session(const QString& type, QJsonObject extra, TrackerOutput& out);
    void send_stop(qint64 media_session, TrackerOutput& out);
    void send(const QString& name_space, const QString& destination, QJsonObject payload, TrackerOutput& out);
    qint64 send_request(const QString& name_space, const QString& destination, QJsonObject payload, TrackerOutput& out);

    bool _closed = false;
    bool _receiver_seen = false;
    qint64 _next_request_id = 1;
    std::optional<QString> _transport;
    std::optional<qint64> _media_session;
    // The last media status reported, for the duration the TV leaves out of
    // later statuses of the same session.
    std::optional<MediaStatusSnapshot> _media;

    // A load waiting for the media app, and the LAUNCH asked for it.
    std::optional<PendingLoad> _pending;
    std::optional<qint64> _launch_request;
    // The LOAD that went out and is not answered yet, which load it
    // carried, and the session that played when it went out.
    std::optional<qint64> _load_request;
    std::uint64_t _sent_load = 0;
    std::optional<qint64> _session_before_load;
    // The media session that the last answered load made.
    std::optional<qint64> _loaded_session;
    // A LOAD withdrawn after it went out: the session it makes is stopped
    // once the TV reports it.
    std::optional<qint64> _withdrawn_request;
    std::optional<qint64> _session_before_withdrawal;
};

}  // namespace reelhome
