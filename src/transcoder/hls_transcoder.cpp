#include "transcoder/hls_transcoder.h"

#include "base/child_process.h"
#include "base/operation_cancelled.h"
#include "base/owned_temp_directory.h"
#include "media/hls_layout.h"
#include "media/locate_binary.h"
#include "media/probe.h"
#include "transcoder/copied_picture_start.h"
#include "transcoder/directory_watch.h"
#include "transcoder/encoder_cache.h"
#include "transcoder/line_splitter.h"
#include "transcoder/log_buffer.h"
#include "transcoder/stream_readiness.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <system_error>

namespace reelhome {

namespace {

using namespace std::chrono_literals;

const char* const not_started = "Transcoder has not started";
constexpr auto poll_interval = 200ms;
constexpr std::size_t message_lines = 10;

std::atomic<std::chrono::milliseconds::rep> listing_limit_ms{10'000};
constexpr auto encoder_trial_limit = 15s;

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::filesystem::path native_path(const QString& path)
{
    return std::filesystem::path(native(path));
}

// Mode 0700, so other local users cannot read the converted movie.
std::shared_ptr<OwnedTempDirectory> make_private_directory()
{
    return std::make_shared<OwnedTempDirectory>(QStringLiteral("reelhome-hls-"),
                                                "Could not create a folder for the converted movie");
}

QString exit_message(const std::vector<QString>& lines)
{
    QStringList text(lines.begin(), lines.end());
    const QString message = text.join('\n').trimmed();
    return message.isEmpty() ? QStringLiteral("FFmpeg stopped before producing the stream.") : message;
}

constexpr auto term_grace = 3s;
constexpr auto kill_grace = 2s;

// For a child of our own that lost a race against another start or a stop.
void end_quietly(ChildProcess& child)
{
    child.kill();
    child.wait_for(kill_grace);
}

// How long the end of the transcoder waits for its reader to let go.
constexpr auto reader_limit = 2s;

// Long enough for any ending begun before the wait to finish its graces.
constexpr auto endings_limit = term_grace + kill_grace + 1s;
const char* const unkillable = "FFmpeg did not end within 2 seconds of being killed.";
// A conversion of hours leaves thousands of segments, which a slow disk
// takes a while to delete; ffmpeg itself is gone by then.
const char* const still_removing = "The converted movie's temporary folder is still being removed.";

std::mutex removal_pause_mutex;
std::function<void()> removal_pause;

void pause_before_removal()
{
    std::function<void()> pause;
    {
        std::lock_guard lock(removal_pause_mutex);
        pause = removal_pause;
    }
    if (pause)
        pause();
}

// After its SIGTERM: false when the child outlived the SIGKILL too.
bool wait_for_end(ChildProcess& child)
{
    if (child.wait_for(term_grace))
        return true;
    child.kill();
    return child.wait_for(kill_grace);
}

// The first of the kernel's render nodes ("renderD128"…), which VA-API
// opens without the rights a display server needs.
std::optional<QString> first_render_node(const QString& directory)
{
    QStringList nodes = QDir(directory).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    if (nodes.isEmpty())
        return std::nullopt;
    nodes.sort();
    return QDir(directory).filePath(nodes.first());
}

// Listing h264_vaapi says only that this ffmpeg was built with it: the
// driver, the GPU or a container may still refuse. A second of picture
// encoded the way a conversion will decides.
bool vaapi_encodes(const QString& ffmpeg, const QString& node)
{
    try {
        const ProcessResult trial =
            run_process({native(ffmpeg), "-hide_banner", "-loglevel", "error", "-nostdin", "-vaapi_device",
                         native(node), "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=1", "-vf",
                         "format=nv12,hwupload", "-c:v", "h264_vaapi", "-f", "null", "-"},
                        encoder_trial_limit);
        return trial.exit_status == 0;
    } catch (...) {
        return false;
    }
}

// Listing h264_videotoolbox holds on every Mac build of ffmpeg, but the
// encoder can still refuse: a virtual machine without the media engine, a
// session with no access to it, a GPU that has none. A second of picture
// decides, as for VA-API.
bool videotoolbox_encodes(const QString& ffmpeg)
{
    try {
        const ProcessResult trial =
            run_process({native(ffmpeg), "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                         "testsrc2=s=1280x720:r=25:d=1", "-c:v", "h264_videotoolbox", "-f", "null", "-"},
                        encoder_trial_limit);
        return trial.exit_status == 0;
    } catch (...) {
        return false;
    }
}

constexpr auto copy_start_limit = 20s;

// Where the conversion's copied picture begins, in the movie's time; none
// when that cannot be learned before `deadline`.
std::optional<Seconds> find_copied_picture_start(const std::vector<QString>& conversion,
                                                 std::chrono::steady_clock::time_point deadline, StopToken stop)
{
    std::vector<std::string> argv;
    for (const QString& arg : copied_picture_start_command(conversion))
        argv.push_back(native(arg));
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (argv.empty() || left <= 0ms)
        return std::nullopt;
    ProcessResult listed;
    try {
        listed = run_process(argv, std::min<std::chrono::milliseconds>(left, copy_start_limit), stop);
    } catch (const std::system_error&) {
        return std::nullopt;
    } catch (const ProcessTimeout&) {
        return std::nullopt;
    }
    if (listed.exit_status != 0)
        return std::nullopt;
    const std::optional<Seconds> found =
        first_packet_time_from_framecrc(QByteArray::fromStdString(listed.standard_output));
    if (!found)
        return std::nullopt;
    return std::max(*found, Seconds(0));
}

}  // namespace

// Conversions ending in the background: how many still run, how many of
// those are past ffmpeg and only removing their folder, and whether one of
// them outlived its SIGKILL since the last stop looked.
struct HLSTranscoder::Ending {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
    int removing = 0;
    bool stuck = false;
};

struct HLSTranscoder::Conversion {
    std::shared_ptr<ChildProcess> child;
    std::shared_ptr<OwnedTempDirectory> directory;
};

HLSTranscoder::HLSTranscoder()
    : _closing(std::make_shared<std::atomic<bool>>(false)), _endings(std::make_shared<Ending>())
{
}

HLSTranscoder::~HLSTranscoder()
{
    try {
        stop();
    } catch (const std::exception&) {
        // Nothing is left to report to; the child runner still kills the
        // child when this process ends.
    }
    // Readers of earlier conversions were detached; they only hold their own
    // child and buffer, and this flag makes every one of them end soon.
    _closing->store(true);
    if (!_log_thread.joinable())
        return;
    // The flag ends the current reader within a tenth of a second too; if
    // it is held up all the same, it is left to finish alone rather than
    // keep the program from ending.
    std::shared_ptr<LogBuffer> log;
    {
        std::lock_guard lock(_mutex);
        log = _log;
    }
    if (!log || log->wait_drained(reader_limit))
        _log_thread.join();
    else
        _log_thread.detach();
}

std::chrono::milliseconds HLSTranscoder::encoder_listing_limit()
{
    return std::chrono::milliseconds(listing_limit_ms.load());
}

void HLSTranscoder::set_encoder_listing_limit(std::chrono::milliseconds limit)
{
    listing_limit_ms.store(limit.count());
}

void HLSTranscoder::_ensure_current(std::uint64_t generation) const
{
    std::lock_guard lock(_mutex);
    if (_generation != generation)
        throw std::runtime_error(not_started);
}

QString HLSTranscoder::start(const QString& source, Seconds start_at, std::chrono::steady_clock::duration timeout,
                             StopToken stop, const ConversionPlan& plan)
{
    // The new conversion has a directory of its own, so the old ffmpeg may
    // take its time to end without anything waiting on it.
    stop_without_waiting();

    const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        throw TranscodeError("FFmpeg is not installed. Run Setup Reelhome.command first.");

    const Seconds offset = std::max(start_at, Seconds(0));
    std::uint64_t generation = 0;
    FreeSpacePolicy space;
    {
        std::lock_guard lock(_mutex);
        generation = ++_generation;
        space = _space_policy;
    }

    // The conversions still ending hold their room until they are gone;
    // when that room is wanted, their end is worth the wait.
    const QString temp_location = QDir::tempPath();
    bool enough = space.enough(temp_location);
    if (!enough && !_wait_for_endings(endings_limit))
        enough = space.enough(temp_location);
    if (!enough)
        throw TranscodeError(space.refusal(temp_location).toStdString());

    const std::shared_ptr<OwnedTempDirectory> owned = make_private_directory();
    const QString directory = owned->path();
    {
        std::unique_lock lock(_mutex);
        if (_generation != generation) {
            lock.unlock();
            owned->remove();
            throw std::runtime_error(not_started);
        }
        _temp_root = owned;
    }

    // Set up before ffmpeg exists, so no rename into place can be missed.
    DirectoryWatch watch(native_path(directory));
    // A copied picture needs no encoder, so the first cast after start-up
    // does not wait for the listing.
    const QString encoder = plan.copy_video ? QString() : EncoderCache::shared().encoder_for(*ffmpeg);
    // A stop during the listing has removed the directory already; an ffmpeg
    // started now would only fail on it.
    _ensure_current(generation);
    throw_if_stopped(stop);
    const std::vector<QString> conversion = command_line(*ffmpeg, source, offset, encoder, directory, plan);
    std::vector<std::string> argv;
    for (const QString& arg : conversion)
        argv.push_back(native(arg));
    const std::shared_ptr<ChildProcess> child = ChildProcess::spawn(argv);

    std::shared_ptr<LogBuffer> log;
    std::shared_ptr<FreeSpaceGuard> guard;
    {
        std::unique_lock lock(_mutex);
        if (_generation != generation) {
            // Whoever superseded us cleans up the directory it took over;
            // the child is ours alone, and nobody else would ever stop it.
            lock.unlock();
            end_quietly(*child);
            throw std::runtime_error(not_started);
        }
        _process = child;
        guard = std::make_shared<FreeSpaceGuard>(child, directory, space);
        _space_guard = guard;
        _lead = std::make_shared<ConversionLead>(child, QDir(directory).filePath(hls_playlist_name), _lead_policy);
        _interruption_taken = false;
        _early_end_taken = false;
        _stream_start.reset();
        log = std::make_shared<LogBuffer>();
        _log = log;
        if (_log_thread.joinable())
            _log_thread.detach();
        _log_thread =
            std::thread(&HLSTranscoder::_collect_log, child, log, std::shared_ptr<const std::atomic<bool>>(_closing));
    }

    const auto directory_path = native_path(directory);
    const auto deadline =
        std::chrono::steady_clock::now() + std::max(timeout, std::chrono::steady_clock::duration::zero());
    // Looked up while ffmpeg makes its first segment, which takes longer.
    const std::optional<Seconds> stream_start =
        plan.copy_video && offset > Seconds(0) ? find_copied_picture_start(conversion, deadline, stop) : offset;
    while (std::chrono::steady_clock::now() < deadline) {
        _ensure_current(generation);
        throw_if_stopped(stop);
        if (hls_stream_ready(directory_path, plan.segments)) {
            std::lock_guard lock(_mutex);
            if (_generation != generation)
                throw std::runtime_error(not_started);
            _stream_start = stream_start;
            return QDir(directory).filePath(hls_playlist_name);
        }
        if (guard->tripped())
            throw TranscodeError(space.refusal(directory).toStdString());
        if (!child->running()) {
            _ensure_current(generation);  // a stop may have ended it meanwhile
            // Let the reader catch up so the message ends with ffmpeg's own
            // last words; bounded, in case something else holds the pipe.
            log->wait_drained(1s);
            throw TranscodeError(exit_message(log->last(message_lines)).toStdString());
        }
        // Woken early when a file lands in the directory; the fixed tick
        // still notices the child's exit and the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        watch.wait(std::clamp(left, 0ms, poll_interval));
    }
    _ensure_current(generation);
    throw TranscodeError("Timed out while preparing the first video segment.");
}

HLSTranscoder::Conversion HLSTranscoder::_detach()
{
    Conversion ended;
    std::shared_ptr<FreeSpaceGuard> guard;
    std::shared_ptr<ConversionLead> lead;
    {
        std::lock_guard lock(_mutex);
        ended.child = std::exchange(_process, nullptr);
        ended.directory = std::exchange(_temp_root, nullptr);
        guard = std::exchange(_space_guard, nullptr);
        lead = std::exchange(_lead, nullptr);
        ++_generation;
    }
    // A held ffmpeg runs again here, before anyone asks it to end.
    lead.reset();
    // The guard stops watching here; a start still waiting may hold it a
    // little longer, which does no harm.
    return ended;
}

void HLSTranscoder::stop()
{
    Conversion ended = _detach();
    if (ended.child && ended.child->running()) {
        ended.child->terminate();
        if (!wait_for_end(*ended.child)) {
            // Its folder stays for the next stop to remove; when a start
            // has put a folder of its own in place meanwhile, nothing would.
            std::unique_lock lock(_mutex);
            if (!_temp_root) {
                _temp_root = ended.directory;
            } else if (ended.directory) {
                lock.unlock();
                ended.directory->remove();
            }
            throw ProcessTimeout(unkillable);
        }
    }
    if (ended.directory)
        ended.directory->remove();
    // Whoever stops expects no ffmpeg of ours and no folder left behind.
    if (const std::optional<const char*> trouble = _wait_for_endings(endings_limit))
        throw ProcessTimeout(*trouble);
}

void HLSTranscoder::stop_without_waiting()
{
    Conversion ended = _detach();
    if (!ended.child && !ended.directory)
        return;
    if (ended.child)
        ended.child->terminate();
    auto finish = [endings = _endings](Conversion conversion) {
        const bool gone = !conversion.child || wait_for_end(*conversion.child);
        {
            std::lock_guard lock(endings->mutex);
            ++endings->removing;
            endings->stuck = endings->stuck || !gone;
        }
        // Only once ffmpeg is gone: until then it could write in it again.
        if (conversion.directory) {
            pause_before_removal();
            conversion.directory->remove();
        }
        conversion = Conversion{};  // nothing of it outlives the count below
        std::lock_guard lock(endings->mutex);
        --endings->removing;
        --endings->pending;
        endings->done.notify_all();
    };
    {
        std::lock_guard lock(_endings->mutex);
        ++_endings->pending;
    }
    try {
        std::thread(finish, ended).detach();
    } catch (const std::system_error&) {
        finish(std::move(ended));  // no thread to spare: end it here
    }
}

std::optional<const char*> HLSTranscoder::_wait_for_endings(std::chrono::milliseconds limit)
{
    std::unique_lock lock(_endings->mutex);
    const bool all_ended = _endings->done.wait_for(lock, limit, [this] { return _endings->pending == 0; });
    if (std::exchange(_endings->stuck, false))
        return unkillable;
    if (all_ended)
        return std::nullopt;
    // The limit covers ffmpeg's graces, so an ending still short of its
    // folder is one whose ffmpeg has not ended either.
    return _endings->removing == _endings->pending ? still_removing : unkillable;
}

void HLSTranscoder::set_removal_pause(std::function<void()> pause)
{
    std::lock_guard lock(removal_pause_mutex);
    removal_pause = std::move(pause);
}

QString HLSTranscoder::output_directory() const
{
    std::lock_guard lock(_mutex);
    if (!_temp_root)
        throw std::runtime_error(not_started);
    return _temp_root->path();
}

std::optional<QString> HLSTranscoder::take_interruption()
{
    std::lock_guard lock(_mutex);
    if (!_space_guard || !_temp_root || _interruption_taken || !_space_guard->tripped())
        return std::nullopt;
    _interruption_taken = true;
    return _space_policy.interruption(_temp_root->path());
}

std::optional<QString> HLSTranscoder::take_early_end()
{
    std::shared_ptr<ChildProcess> child;
    std::shared_ptr<LogBuffer> log;
    QString playlist;
    {
        std::lock_guard lock(_mutex);
        if (!_process || !_temp_root || _early_end_taken || (_space_guard && _space_guard->tripped()))
            return std::nullopt;
        child = _process;
        log = _log;
        playlist = QDir(_temp_root->path()).filePath(hls_playlist_name);
    }
    if (child->running())
        return std::nullopt;
    QFile file(playlist);
    if (!file.open(QIODevice::ReadWrite))
        return std::nullopt;
    // ffmpeg closes the playlist itself when it reaches the end of the film.
    if (file.readAll().contains("#EXT-X-ENDLIST"))
        return std::nullopt;
    file.write("#EXT-X-ENDLIST\n");
    file.close();
    {
        std::lock_guard lock(_mutex);
        if (_process != child || _early_end_taken)
            return std::nullopt;
        _early_end_taken = true;
    }
    const std::vector<QString> last = log ? log->last(1) : std::vector<QString>();
    QString message = QStringLiteral("Live conversion stopped early: FFmpeg ended before the end of the movie.");
    if (!last.empty() && !last.front().trimmed().isEmpty())
        message += QStringLiteral(" (") + last.front().trimmed() + QLatin1Char(')');
    return message;
}

void HLSTranscoder::set_free_space_policy(FreeSpacePolicy policy)
{
    std::lock_guard lock(_mutex);
    _space_policy = std::move(policy);
}

void HLSTranscoder::set_lead_policy(LeadPolicy policy)
{
    std::lock_guard lock(_mutex);
    _lead_policy = policy;
}

void HLSTranscoder::set_playhead(Seconds stream_position)
{
    std::shared_ptr<ConversionLead> lead;
    {
        std::lock_guard lock(_mutex);
        lead = _lead;
    }
    if (lead)
        lead->set_playhead(stream_position);
}

std::optional<Seconds> HLSTranscoder::stream_start() const
{
    std::lock_guard lock(_mutex);
    return _stream_start;
}

bool HLSTranscoder::held_for_lead() const
{
    std::lock_guard lock(_mutex);
    return _lead && _lead->suspended();
}

void HLSTranscoder::warm_encoder_listing()
{
    const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        return;
    try {
        EncoderCache::shared().encoder_for(*ffmpeg);
    } catch (...) {
        // Not kept: the start that needs the encoder lists again and reports it.
    }
}

QString HLSTranscoder::select_encoder(const QString& ffmpeg, const QString& render_nodes)
{
    ProcessResult listing;
    try {
        // A listing that hangs is not caught: its time-out names the command
        // and the limit, which tells the user more than a silent fallback.
        listing = run_process({native(ffmpeg), "-hide_banner", "-encoders"}, encoder_listing_limit());
    } catch (const std::system_error&) {
        // Not found, not executable, not permitted: the conversion itself
        // will then report the real trouble.
        return QStringLiteral("libx264");
    }
    if (listing.standard_output.find("h264_videotoolbox") != std::string::npos && videotoolbox_encodes(ffmpeg))
        return QStringLiteral("h264_videotoolbox");
    if (listing.standard_output.find("h264_vaapi") != std::string::npos) {
        if (const std::optional<QString> node = first_render_node(render_nodes)) {
            if (vaapi_encodes(ffmpeg, *node))
                return vaapi_encoder_prefix + *node;
        }
    }
    return QStringLiteral("libx264");
}

void HLSTranscoder::_collect_log(std::shared_ptr<ChildProcess> child, std::shared_ptr<LogBuffer> lines,
                                 std::shared_ptr<const std::atomic<bool>> closing)
{
    if (!child || child->error_fd() < 0) {
        lines->mark_drained();
        return;
    }
    LineSplitter splitter;
    char buffer[16 * 1024];
    // Wakes up now and then to notice that the transcoder is going away even
    // while some grandchild still holds the pipe open.
    while (!closing->load()) {
        pollfd readable{child->error_fd(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const ssize_t count = ::read(child->error_fd(), buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            break;
        for (QString& line : splitter.feed(std::string_view(buffer, static_cast<std::size_t>(count))))
            lines->append(std::move(line));
    }
    for (QString& line : splitter.finish())
        lines->append(std::move(line));
    lines->mark_drained();
}

}  // namespace reelhome
