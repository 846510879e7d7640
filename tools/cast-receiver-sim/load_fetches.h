#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include "cast-receiver-sim/event_log.h"
#include "cast-receiver-sim/http_fetcher.h"

#include <boost/asio/awaitable.hpp>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace reelhome::sim {

// What a Cast player fetches of a LOAD's media before it starts: the file
// itself for direct play; for HLS the playlist, a master playlist's first
// variant, the initialisation section and the first segment; then each text
// track. Every fetch is logged with its purpose.
class LoadFetches {
public:
    struct Outcome {
        QString refusal;          // why the load fails; empty when every fetch did what it must
        QByteArray stream_start;  // HLS: the initialisation section and first segment as fetched
        // HLS in fragmented MP4: the playlist names an initialisation section.
        bool fragmented_mp4 = false;
    };

    // Every fetch says `user_agent`, as the device's player does.
    LoadFetches(EventLog& log, QString user_agent);

    // `media` as the LOAD gives it. By value: a coroutine outlives the
    // caller's temporaries.
    boost::asio::awaitable<Outcome> fetch(QJsonObject media);

    static bool is_hls(const QJsonObject& media);

private:
    boost::asio::awaitable<FetchResult> fetch_one(QString purpose, FetchRequest request);
    boost::asio::awaitable<QByteArray> fetch_hls_start(QUrl playlist_url, bool& fragmented_mp4);
    boost::asio::awaitable<void> fetch_text_tracks(QJsonObject media);

    EventLog& _log;
    QString _user_agent;
};

}  // namespace reelhome::sim
