#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <mutex>
#include <optional>

namespace reelhome::sim {

// What the receiver saw and did, one JSON object per line, flushed per line so
// a test can read it while the simulator runs. Without a path it writes
// nothing.
class EventLog {
public:
    explicit EventLog(const std::optional<QString>& path);
    ~EventLog();

    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // `event` becomes the "event" member; the other members are kept.
    void write(const QString& event, QJsonObject fields = {});

private:
    std::mutex _mutex;
    std::FILE* _file = nullptr;
};

}  // namespace reelhome::sim
