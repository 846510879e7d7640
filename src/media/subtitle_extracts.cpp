/*
 * Reads subtitle streams out of movies on background threads and remembers, for each stream and
 * file version, where its WebVTT file lies and how the read went. Both ways of asking lead to the
 * same start step, which records the entries as being read and launches one thread for the group.
 * That thread writes the files, then sets the outcome under the mutex and wakes the waiters.
 * Closing asks the reads to stop and joins their threads before the shared state goes away.
 */
#include "media/subtitle_extracts.h"

#include "base/operation_cancelled.h"
#include "media/embedded_subtitles.h"
#include "media/subtitles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <utility>

namespace reelhome {

// A one-stream reader is wrapped so that the rest of the class deals with groups only. The default
// reader copies _folder, which works because _folder is declared, and so initialised, before
// _reader.
SubtitleExtracts::SubtitleExtracts(QString folder, Reader reader)
    : _folder(std::move(folder)),
      _reader(reader
                  ? GroupReader([reader](const QString& movie, const std::vector<int>& streams, const StopToken& stop) {
                        std::vector<QByteArray> texts;
                        for (const int stream : streams)
                            texts.push_back(reader(movie, stream, stop));
                        return texts;
                    })
                  : GroupReader([folder = _folder](const QString& movie, const std::vector<int>& streams,
                                                   const StopToken& stop) {
                        return read_subtitle_streams(movie, streams, folder, stop);
                    }))
{
}

SubtitleExtracts::~SubtitleExtracts()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(_mutex);
        _closed = true;
        for (auto& [key, entry] : _entries)
            entry.stop.request_stop();
        // The threads are joined without the mutex, because each of them takes it to record its
        // outcome before it ends.
        threads = std::move(_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

void SubtitleExtracts::set_failure_listener(FailureListener listener)
{
    std::lock_guard lock(_mutex);
    _on_failure = std::move(listener);
}

int SubtitleExtracts::reads_started() const
{
    std::lock_guard lock(_mutex);
    return _reads_started;
}

std::optional<SubtitleExtracts::Key> SubtitleExtracts::key_of(const QString& movie, int stream_index)
{
    const QFileInfo info(movie);
    if (!info.isFile())
        return std::nullopt;
    return Key{info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch(), stream_index};
}

void SubtitleExtracts::_start(const std::vector<Key>& keys, const QString& movie, const StopToken& read_stop)
{
    StopSource own_stop;
    std::vector<QString> files;
    ++_reads_started;
    for (const Key& key : keys) {
        // A movie changed since it was read last keeps no old copy.
        for (auto it = _entries.begin(); it != _entries.end();) {
            // The same path and stream under another size or time is an outdated copy. One still
            // being read stays, since its thread looks the entry up with at(), which throws for a
            // missing key.
            if (std::get<0>(it->first) == std::get<0>(key) && std::get<3>(it->first) == std::get<3>(key) &&
                it->first != key && it->second.state != State::reading) {
                QFile::remove(it->second.file);
                it = _entries.erase(it);
            } else {
                ++it;
            }
        }
        Entry& entry = _entries[key];
        entry = Entry{};
        entry.stop = own_stop;
        // The running number gives each read new file names: if the third read started includes
        // stream 2, that stream goes to inner-3-2.vtt.
        entry.file =
            QDir(_folder).filePath(QStringLiteral("inner-%1-%2.vtt").arg(_reads_started).arg(std::get<3>(key)));
        files.push_back(entry.file);
    }
    _threads.emplace_back(&SubtitleExtracts::_read, this, keys, movie, read_stop, own_stop, files);
}

void SubtitleExtracts::begin(const QString& movie, const std::vector<int>& stream_indexes, const StopToken& read_stop)
{
    std::vector<Key> wanted;
    for (const int stream : stream_indexes)
        if (const std::optional<Key> key = key_of(movie, stream))
            wanted.push_back(*key);
    std::lock_guard lock(_mutex);
    if (_closed || read_stop.stop_requested())
        return;
    std::vector<Key> unread;
    for (const Key& key : wanted) {
        const auto found = _entries.find(key);
        // A failed entry is not retried; only a changed file, and so a new key, is read again. The
        // search in unread drops a stream listed twice.
        if ((found == _entries.end() || found->second.state == State::stopped) &&
            std::find(unread.begin(), unread.end(), key) == unread.end())
            unread.push_back(key);
    }
    if (!unread.empty())
        _start(unread, movie, read_stop);
}

std::optional<QString> SubtitleExtracts::get(const QString& movie, int stream_index, const StopToken& read_stop,
                                             const StopToken& wait_stop, std::chrono::milliseconds patience)
{
    const std::optional<Key> known = key_of(movie, stream_index);
    if (!known)
        return std::nullopt;
    const Key& key = *known;

    std::unique_lock lock(_mutex);
    if (_closed)
        return std::nullopt;
    const auto found = _entries.find(key);
    if (found == _entries.end() || found->second.state == State::stopped) {
        if (read_stop.stop_requested())
            return std::nullopt;
        // The read keeps the stop token of the call that starts it; later callers who share the
        // read do not attach theirs.
        _start({key}, movie, read_stop);
    }
    const auto done = [&] { return _entries.at(key).state != State::reading; };
    // With zero patience the call only reports what is ready now.
    if (!done() && patience > std::chrono::milliseconds(0))
        wait_for_or_stop(_changed, lock, wait_stop, patience, done);
    const Entry& entry = _entries.at(key);
    if (entry.state != State::ready)
        return std::nullopt;
    return entry.file;
}

void SubtitleExtracts::_read(std::vector<Key> keys, QString movie, StopToken read_stop, StopSource own_stop,
                             std::vector<QString> files)
{
    auto pass_on = [&own_stop] { own_stop.request_stop(); };
    State outcome = State::failed;
    QString message;
    {
        StopCallback<decltype(pass_on)> on_stop(read_stop, pass_on);
        try {
            std::vector<int> streams;
            for (const Key& key : keys)
                streams.push_back(std::get<3>(key));
            const std::vector<QByteArray> texts = _reader(movie, streams, own_stop.get_token());
            // A stop that arrived although the reader returned normally still counts, so its texts
            // are not written out.
            throw_if_stopped(own_stop.get_token());
            // The .vtt suffix of this name makes the conversion treat the text as WebVTT.
            for (std::size_t i = 0; i < files.size() && i < texts.size(); ++i)
                write_subtitle_bytes_as_vtt(texts[i], QStringLiteral("movie.vtt"), files[i]);
            outcome = State::ready;
        } catch (const OperationCancelled&) {
            outcome = State::stopped;
        } catch (const std::exception& failure) {
            message = QString::fromUtf8(failure.what());
        } catch (...) {
        }
    }
    FailureListener listener;
    {
        std::lock_guard lock(_mutex);
        // All streams of one read share its outcome, so one stream's error marks the whole group
        // as failed.
        for (const Key& key : keys)
            _entries.at(key).state = outcome;
        if (outcome == State::failed)
            listener = _on_failure;
        _changed.notify_all();
    }
    // Called after the mutex is released, so the listener may call back into this object, and not
    // at all when the read was being stopped.
    if (listener && !own_stop.stop_requested())
        listener(movie, message);
}

}  // namespace reelhome
