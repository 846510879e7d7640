/*
 * Keeps track of the discovered TVs and the connected ones, and passes media commands to the right
 * receiver by the device's UUID. A discovery replaces the table of found receivers, connect()
 * moves one into the in-use table, and playback, status and release work from that second table.
 * The mutex is held just to read or change the shared fields; receivers and discovery handles are
 * called after it is released, on shared or moved-out pointers. A TV must therefore be connected
 * before play_media(), which throws otherwise, while the other commands do nothing.
 */
#include "cast/cast_service.h"

#include "base/operation_cancelled.h"
#include "cast/dnssd_platform.h"
#include "cast/full_case_fold.h"

#include <algorithm>
#include <stdexcept>

namespace reelhome {

namespace {

constexpr std::chrono::seconds connect_wait{15};
constexpr std::chrono::seconds disconnect_wait{5};

}  // namespace

void sort_by_folded_name(std::vector<CastDevice>& devices)
{
    std::vector<std::pair<std::u32string, CastDevice>> keyed;
    keyed.reserve(devices.size());
    // The key is computed before the device is moved from: std::move is only a cast, and the move
    // itself happens inside emplace_back once its arguments are ready.
    for (CastDevice& device : devices)
        keyed.emplace_back(full_case_fold(device.name), std::move(device));
    // Names "b", "A", "a" get the keys "b", "a", "a" and come out as "A", "a", "b"; the stable
    // sort keeps "A" ahead of "a" because it came first.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        devices[i] = std::move(keyed[i].second);
}

CastService::CastService() : CastService(std::make_shared<DnsSdPlatform>()) {}

CastService::CastService(std::shared_ptr<CastPlatform> platform, std::chrono::steady_clock::duration load_wait)
    : _platform(std::move(platform)), _load_wait(load_wait)
{
}

CastService::~CastService() = default;

// Hands out a shared pointer rather than a reference, so the receiver stays alive for the caller
// even if another thread drops it from the table right after the lock is released.
std::shared_ptr<CastReceiver> CastService::_in_use_receiver(const CastDevice& device) const
{
    std::lock_guard lock(_lock);
    const auto it = _in_use.find(device.uuid);
    return it == _in_use.end() ? nullptr : it->second;
}

std::vector<CastDevice> CastService::discover(std::chrono::steady_clock::duration timeout)
{
    // The previous discovery is ended before the new one starts. The search itself blocks for the
    // timeout, so it runs without the lock and commands to connected TVs go on meanwhile.
    close_browser();
    DiscoveryResult found = _platform->discover(timeout);

    std::map<QString, std::shared_ptr<CastReceiver>> table;
    std::vector<CastDevice> devices;
    devices.reserve(found.devices.size());
    for (const auto& object : found.devices) {
        table[object->uuid()] = object;  // a UUID reported twice keeps the later object
        const std::optional<QString> model = object->model_name();
        devices.push_back(CastDevice{object->friendly_name(),
                                     model && !model->isEmpty() ? *model : QStringLiteral("Google Cast"),
                                     object->uuid(), object->host()});
    }

    std::unique_ptr<DiscoveryHandle> replaced;
    {
        std::lock_guard lock(_lock);
        // A discovery that overlapped this one may have stored its handle
        // meanwhile; stop it here so that no handle is left running.
        replaced = std::move(_browser);
        _browser = std::move(found.handle);
        // The table is replaced as a whole, so a TV not found this time is gone from it. If it is
        // in use it stays in _in_use and can still be commanded.
        _casts = std::move(table);
    }
    if (replaced)
        replaced->stop();

    sort_by_folded_name(devices);
    return devices;
}

QString CastService::connect(const CastDevice& device, StopToken stop)
{
    std::shared_ptr<CastReceiver> object, moved;
    {
        std::lock_guard lock(_lock);
        const auto used = _in_use.find(device.uuid);
        const auto found = _casts.find(device.uuid);
        const std::shared_ptr<CastReceiver> in_use = used == _in_use.end() ? nullptr : used->second;
        // Four cases follow. In use but not discovered: keep the connection. Discovered but not in
        // use: take the new object. Both, with the old one alive on the same host: keep it. Both,
        // with the old one dead or on another host: switch to the new object. With neither,
        // `object` stays null and the call throws below.
        const std::shared_ptr<CastReceiver> discovered = found == _casts.end() ? nullptr : found->second;
        // The connection in use serves every command while it lives and the
        // TV is where the last discovery found it. A TV that moved (a router
        // restart, a new lease) is reached at its new address, and the old
        // connection, dead or talking to nobody, is let go.
        if (in_use &&
            (!discovered || discovered == in_use || (in_use->alive() && in_use->host() == discovered->host()))) {
            object = in_use;
        } else {
            object = discovered;
            if (in_use) {
                moved = in_use;
                _in_use.erase(used);
            }
        }
    }
    // Done outside the lock, since a disconnect may take up to its 5 s limit and status() on other
    // threads would have to wait for it.
    if (moved) {
        try {
            moved->disconnect(disconnect_wait);
        } catch (...) {
            // Gone already: nothing to say goodbye to.
        }
    }
    if (!object)
        throw std::runtime_error("This device is no longer available. Refresh the device list.");
    // The receiver enters the in-use table after this returns, so a newly chosen one that fails or
    // is cancelled here leaves no entry behind.
    object->wait(connect_wait, std::move(stop));
    std::function<void()> listener;
    {
        std::lock_guard lock(_lock);
        _in_use.insert_or_assign(device.uuid, object);
        listener = _end_listener;
    }
    // The listener is handed over at connect time. One set on the service later reaches an already
    // connected TV at the next connect() for it.
    object->set_end_listener(std::move(listener));
    return object->peer_address();
}

void CastService::set_end_listener(std::function<void()> listener)
{
    std::lock_guard lock(_lock);
    _end_listener = std::move(listener);
}

void CastService::play_media(const CastDevice& device, const MediaLoad& media, StopToken stop)
{
    const auto receiver = _in_use_receiver(device);
    if (!receiver)
        throw std::runtime_error("No Chromecast is connected");
    MediaLoad load = media;
    std::erase_if(load.subtitles, [](const SubtitleTrack& track) { return track.url.isEmpty(); });
    // The shown track may be one just dropped for lack of a URL. With tracks 1 (no URL) and 2 and
    // track 1 shown, track 2 remains and none is shown, so the request does not activate a track
    // it does not list.
    if (load.shown_subtitle && std::none_of(load.subtitles.begin(), load.subtitles.end(),
                                            [&](const SubtitleTrack& t) { return t.id == *load.shown_subtitle; }))
        load.shown_subtitle.reset();
    // The last chance to cancel without touching the TV; after this the current movie is stopped.
    throw_if_stopped(stop);
    receiver->command(media_command::HideSubtitles{});
    receiver->command(media_command::Stop{});
    // The number ties the wait to this load, so the outcome of a newer one started from another
    // thread is not taken for its own.
    const std::uint64_t number = receiver->load(load);
    receiver->block_until_active(number, _load_wait, std::move(stop));
}

// The command is taken by value so that it can be corrected in place: a seek to -5 s becomes 0 and
// a volume of 1.3 becomes 1.0. The named commands below come through here and get the same limits.
void CastService::command(const CastDevice& device, MediaCommand command)
{
    const auto receiver = _in_use_receiver(device);
    if (!receiver)
        return;
    if (auto* seek = std::get_if<media_command::Seek>(&command))
        seek->position = std::max(seek->position, Seconds(0));
    if (auto* volume = std::get_if<media_command::SetVolume>(&command))
        volume->level = std::clamp(volume->level, 0.0, 1.0);
    receiver->command(command);
}

void CastService::play(const CastDevice& device)
{
    command(device, media_command::Play{});
}

void CastService::pause(const CastDevice& device)
{
    command(device, media_command::Pause{});
}

void CastService::stop(const CastDevice& device)
{
    command(device, media_command::Stop{});
}

void CastService::seek(const CastDevice& device, Seconds position)
{
    command(device, media_command::Seek{position});
}

void CastService::set_volume(const CastDevice& device, double level)
{
    command(device, media_command::SetVolume{level});
}

CastStatus CastService::status(const CastDevice& device) const
{
    const auto receiver = _in_use_receiver(device);
    if (!receiver)
        return {};
    const std::optional<MediaStatusSnapshot> media = receiver->media_status();
    const std::optional<DeviceStatusSnapshot> state = receiver->device_status();

    CastStatus status;
    status.connected = true;
    // Without a media status the playback fields keep their defaults while `connected` is already
    // true, which is how a connected TV with nothing loaded appears.
    if (media) {
        status.playback = media->playback;
        status.position = media->position.value_or(Seconds(0));
        status.duration = media->duration.value_or(Seconds(0));
        status.idle_reason = media->idle_reason;
    }
    // No status or no level key: 0.5; a level that is there but null: 0.0.
    status.volume = 0.5;
    if (state && state->has_volume_level)
        status.volume = state->volume_level.value_or(0.0);
    if (state) {
        status.media_app_closed = state->media_app_closed;
        status.connection_lost = state->connection_lost;
    }
    return status;
}

// If `kept` is not in use, every connected TV is released. Entries leave the table under the lock
// first, so commands from other threads stop finding them before the slow goodbyes begin.
void CastService::release_all_but(const CastDevice& kept)
{
    std::vector<std::shared_ptr<CastReceiver>> released;
    {
        std::lock_guard lock(_lock);
        for (auto it = _in_use.begin(); it != _in_use.end();) {
            if (it->first == kept.uuid) {
                ++it;
                continue;
            }
            released.push_back(it->second);
            it = _in_use.erase(it);
        }
    }
    for (const auto& receiver : released) {
        try {
            // The movie moves to the other TV; it does not play on here.
            receiver->command(media_command::Stop{});
            // The TVs are handled one after another, so with three to release the 5 s limits can
            // add up to 15 s.
            receiver->disconnect(disconnect_wait);
        } catch (...) {
            // A TV that cannot be told goodbye is dropped all the same.
        }
    }
}

// Moving the handle out under the lock gives it to a single caller, which keeps the rule that
// stop() is called at most once even when two threads close the browser together.
void CastService::close_browser()
{
    std::unique_ptr<DiscoveryHandle> handle;
    {
        std::lock_guard lock(_lock);
        handle = std::move(_browser);
    }
    if (handle)
        handle->stop();
}

// Unlike release_all_but, this sends no Stop command before disconnecting. The table of discovered
// receivers is left as it is.
void CastService::close()
{
    close_browser();
    std::map<QString, std::shared_ptr<CastReceiver>> connected;
    {
        std::lock_guard lock(_lock);
        connected.swap(_in_use);
    }
    for (const auto& [uuid, receiver] : connected) {
        try {
            receiver->disconnect(disconnect_wait);
        } catch (...) {
            // Shutting down: a device that cannot be told goodbye changes nothing.
        }
    }
}

}  // namespace reelhome
