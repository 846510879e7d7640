#pragma once

#include "support/sim_log.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace reelhome::testing {

// Runs the Qt event loop (timers, queued signals, modal boxes) until `done`
// holds or `limit` passes; returns whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
void pump_events(std::chrono::milliseconds duration);

// Processes below this one whose command name is `name`: a conversion that
// outlives what should have ended it shows up here.
std::vector<pid_t> descendant_processes(const QString& name);

// Names in `directory` that begin with "reelhome-".
QStringList reelhome_entries(const QString& directory);

// The payload of every message of `type` the simulator received on the
// media namespace (or on the receiver namespace for receiver messages).
std::vector<QJsonObject> received(const SimLog& log, const QString& namespace_suffix, const QString& type);

// The last LOAD the simulator received: where it sits in the log (what the
// TV fetched for it comes after) and its payload.
struct ReceivedLoad {
    std::size_t index = 0;
    QJsonObject payload;
    QString content_id() const;
};
std::optional<ReceivedLoad> last_load(const SimLog& log);

// The URL of the first text track a LOAD carries (empty when it has none).
QString first_track_url(const QJsonObject& load);

// The body of a GET, through curl; throws when the transfer fails.
QByteArray http_get(const QString& url);

// Start time in seconds of the first WebVTT cue whose text contains `text`.
std::optional<double> cue_start(const QByteArray& vtt, const QString& text);

// "m:ss" or "h:mm:ss" back to whole seconds.
std::optional<int> seconds_of_label(const QString& label);

}  // namespace reelhome::testing
