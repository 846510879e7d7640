#include "media/subtitle_extracts.h"

#include "base/operation_cancelled.h"
#include "media/embedded_subtitles.h"
#include "media/subtitles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace reelhome {

SubtitleExtracts::SubtitleExtracts(QString folder, Reader reader)
    : _folder(std::move(folder)),
      _reader(reader ? std::move(reader) : Reader([](const QString& movie, int stream_index, const StopToken& stop) {
          return read_subtitle_stream(movie, stream_index, stop);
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

std::optional<QString> SubtitleExtracts::get(const QString& movie, int stream_index, const StopToken& read_stop,
                                             const StopToken& wait_stop, std::chrono::milliseconds patience)
{
    const QFileInfo info(movie);
    if (!info.isFile())
        return std::nullopt;
    const Key key{info.absoluteFilePath(), info.size(), info.lastModified().toMSecsSinceEpoch(), stream_index};

    std::unique_lock lock(_mutex);
    if (_closed)
        return std::nullopt;
    const auto found = _entries.find(key);
    if (found == _entries.end() || found->second.state == State::stopped) {
        if (read_stop.stop_requested())
            return std::nullopt;
        // A movie changed since it was read last keeps no old copy.
        for (auto it = _entries.begin(); it != _entries.end();) {
            if (std::get<0>(it->first) == std::get<0>(key) && std::get<3>(it->first) == stream_index &&
                it->first != key && it->second.state != State::reading) {
                QFile::remove(it->second.file);
                it = _entries.erase(it);
            } else {
                ++it;
            }
        }
        ++_reads_started;
        Entry& entry = _entries[key];
        entry = Entry{};
        entry.file = QDir(_folder).filePath(QStringLiteral("inner-%1.vtt").arg(_reads_started));
        _threads.emplace_back(&SubtitleExtracts::_read, this, key, movie, stream_index, read_stop, entry.stop,
                              entry.file);
    }
    const auto done = [&] { return _entries.at(key).state != State::reading; };
    if (!done() && patience > std::chrono::milliseconds(0))
        wait_for_or_stop(_changed, lock, wait_stop, patience, done);
    const Entry& entry = _entries.at(key);
    if (entry.state != State::ready)
        return std::nullopt;
    return entry.file;
}

void SubtitleExtracts::_read(Key key, QString movie, int stream_index, StopToken read_stop, StopSource own_stop,
                             QString file)
{
    auto pass_on = [&own_stop] { own_stop.request_stop(); };
    State outcome = State::failed;
    QString message;
    {
        StopCallback<decltype(pass_on)> on_stop(read_stop, pass_on);
        try {
            const QByteArray vtt = _reader(movie, stream_index, own_stop.get_token());
            throw_if_stopped(own_stop.get_token());
            write_subtitle_bytes_as_vtt(vtt, QStringLiteral("movie.vtt"), file);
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
        _entries.at(key).state = outcome;
        if (outcome == State::failed)
            listener = _on_failure;
        _changed.notify_all();
    }
    if (listener && !own_stop.stop_requested())
        listener(movie, message);
}

}  // namespace reelhome
