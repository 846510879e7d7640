#pragma once

#include "base/stop_token.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace reelhome {

// The text streams inside movies, each read out of its movie once into a
// folder the owner keeps, as WebVTT with the movie's own cue times, so that
// every cast and jump after the first only shifts cues it already has.
// Reading a stream reads the whole movie, minutes on a slow disk, so each
// read runs on a thread of its own beside whoever asked for it. A movie is
// known by its path, size and modification time: a changed file is read
// again. Safe to use from any thread.
class SubtitleExtracts {
public:
    // Reads one stream as WebVTT. Without one, streams asked for together
    // are read in one pass over the movie (read_subtitle_streams); a test's
    // reader is asked for each stream in turn.
    using Reader = std::function<QByteArray(const QString& movie, int stream_index, const StopToken& stop)>;
    // Told, on the reading thread, of a read that failed; a stopped read is
    // no failure.
    using FailureListener = std::function<void(const QString& movie, const QString& message)>;

    explicit SubtitleExtracts(QString folder, Reader reader = {});
    // Stops the reads still running and waits for their threads; a stopped
    // read ends its ffmpeg at once.
    ~SubtitleExtracts();

    SubtitleExtracts(const SubtitleExtracts&) = delete;
    SubtitleExtracts& operator=(const SubtitleExtracts&) = delete;

    void set_failure_listener(FailureListener listener);

    // The stream's WebVTT file once it is read, waiting for it at most
    // `patience` or until `wait_stop`. None while it is still being read
    // (it goes on, and a later call finds it), or when it could not be
    // read. A read starts here unless one for the same movie and stream
    // runs already, which is then shared; it runs until it is done or
    // `read_stop` is triggered, and a stopped read starts afresh on the
    // next call.
    std::optional<QString> get(const QString& movie, int stream_index, const StopToken& read_stop,
                               const StopToken& wait_stop, std::chrono::milliseconds patience);
    // Starts one read of those of `stream_indexes` that are neither read
    // nor being read, without waiting; `get` then finds them.
    void begin(const QString& movie, const std::vector<int>& stream_indexes, const StopToken& read_stop);

    // How many reads have been started, for tests and benchmarks.
    int reads_started() const;

private:
    enum class State { reading, ready, failed, stopped };
    struct Entry {
        State state = State::reading;
        QString file;
        StopSource stop;  // this read's own; the asker's stop and the close trigger it
    };
    // Path, size, modification time in milliseconds, stream index.
    using Key = std::tuple<QString, std::int64_t, std::int64_t, int>;

    using GroupReader =
        std::function<std::vector<QByteArray>(const QString& movie, const std::vector<int>& streams, const StopToken&)>;
    static std::optional<Key> key_of(const QString& movie, int stream_index);
    // With the lock held: starts one read of the streams of `keys`.
    void _start(const std::vector<Key>& keys, const QString& movie, const StopToken& read_stop);
    void _read(std::vector<Key> keys, QString movie, StopToken read_stop, StopSource own_stop,
               std::vector<QString> files);

    const QString _folder;
    const GroupReader _reader;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::map<Key, Entry> _entries;
    std::vector<std::thread> _threads;
    FailureListener _on_failure;
    int _reads_started = 0;
    bool _closed = false;
};

}  // namespace reelhome
