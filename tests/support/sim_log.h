#pragma once

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace reelhome::testing {

// Reads the JSON-lines log a running reelhome-cast-sim writes, for tests that
// assert on what the receiver was sent and what it fetched.
class SimLog {
public:
    using Predicate = std::function<bool(const QJsonObject&)>;

    explicit SimLog(QString path);

    // Every complete line so far, in order (a line still being written is
    // left for the next read).
    std::vector<QJsonObject> events() const;
    std::vector<QJsonObject> events_matching(const Predicate& predicate) const;

    // The first event at index `from` or later that satisfies `predicate`,
    // polling until `timeout`. A check about one cast passes the index of
    // its LOAD (last_index), so an earlier cast's events never answer it.
    std::optional<QJsonObject> wait_for(const Predicate& predicate,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                        std::size_t from = 0) const;
    // Index in events() of the last event that satisfies `predicate`.
    std::optional<std::size_t> last_index(const Predicate& predicate) const;

    const QString& path() const { return _path; }

    // Predicates for the common cases: a received message by namespace suffix
    // ("media", "receiver", ...) and payload type; a fetch by purpose
    // ("media", "subtitle", "playlist", "segment").
    static Predicate message(const QString& namespace_suffix, const QString& type);
    static Predicate fetch(const QString& purpose);
    // A fetch by purpose of exactly `url`.
    static Predicate fetch(const QString& purpose, const QString& url);
    static Predicate event(const QString& name);

private:
    QString _path;
};

}  // namespace reelhome::testing
