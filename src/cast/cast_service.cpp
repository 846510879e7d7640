#include "cast_service.h"

#include "dnssd_platform.h"
#include "full_case_fold.h"

#include <algorithm>
#include <stdexcept>

namespace reelhome {

namespace {

constexpr std::chrono::seconds connect_wait{15};
constexpr std::chrono::seconds disconnect_wait{5};

// The sender client takes its time limits in seconds.
double in_seconds(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

}  // namespace

void sort_by_folded_name(std::vector<CastDevice>& devices)
{
    std::vector<std::pair<std::u32string, CastDevice>> keyed;
    keyed.reserve(devices.size());
    for (CastDevice& device : devices)
        keyed.emplace_back(full_case_fold(device.name), std::move(device));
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

std::shared_ptr<CastReceiver> CastService::_current_device() const
{
    std::lock_guard lock(_lock);
    return _current;
}

std::vector<CastDevice> CastService::discover(double timeout)
{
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
        _casts = std::move(table);
    }
    if (replaced)
        replaced->stop();

    sort_by_folded_name(devices);
    return devices;
}

void CastService::connect(const CastDevice& device)
{
    std::shared_ptr<CastReceiver> object;
    {
        std::lock_guard lock(_lock);
        const auto it = _casts.find(device.uuid);
        if (it != _casts.end())
            object = it->second;
    }
    if (!object)
        throw std::runtime_error("This device is no longer available. Refresh the device list.");
    object->wait(in_seconds(connect_wait));
    std::lock_guard lock(_lock);
    if (_current && _current != object &&
        std::find(_previously_current.begin(), _previously_current.end(), _current) == _previously_current.end())
        _previously_current.push_back(_current);
    _current = object;
}

void CastService::play_media(const QString& media_url, const QString& content_type, const QString& title,
                             const std::optional<QString>& subtitle_url, int subtitle_id)
{
    const auto device = _current_device();
    if (!device)
        throw std::runtime_error("No Chromecast is connected");
    LoadOptions options;
    options.title = title;
    options.autoplay = true;
    options.stream_type = QStringLiteral("BUFFERED");
    if (subtitle_url && !subtitle_url->isEmpty()) {
        options.subtitles_url = *subtitle_url;
        options.subtitles_mime = QStringLiteral("text/vtt");
        options.subtitles_language = QStringLiteral("en-US");
        options.subtitle_id = subtitle_id;
    }
    device->disable_subtitles();
    device->stop();
    device->load(media_url, content_type, options);
    device->block_until_active(in_seconds(_load_wait));
}

void CastService::play()
{
    if (const auto device = _current_device())
        device->play();
}

void CastService::pause()
{
    if (const auto device = _current_device())
        device->pause();
}

void CastService::stop()
{
    if (const auto device = _current_device())
        device->stop();
}

void CastService::seek(double seconds)
{
    if (const auto device = _current_device())
        device->seek(std::max(seconds, 0.0));
}

void CastService::set_volume(double level)
{
    if (const auto device = _current_device())
        device->set_volume(std::clamp(level, 0.0, 1.0));
}

CastStatus CastService::status() const
{
    const auto device = _current_device();
    if (!device)
        return {};
    const std::optional<MediaStatusSnapshot> media = device->media_status();
    const std::optional<DeviceStatusSnapshot> receiver = device->device_status();

    CastStatus status;
    status.connected = true;
    if (media) {
        status.player_state = media->player_state;
        status.current_time = media->current_time.value_or(0.0);
        status.duration = media->duration.value_or(0.0);
        status.idle_reason = media->idle_reason;
    }
    // No status or no level key: 0.5; a level that is there but null: 0.0.
    status.volume = 0.5;
    if (receiver && receiver->has_volume_level)
        status.volume = receiver->volume_level.value_or(0.0);
    if (receiver) {
        status.media_app_closed = receiver->media_app_closed;
        status.connection_lost = receiver->connection_lost;
    }
    return status;
}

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

void CastService::close()
{
    close_browser();
    std::shared_ptr<CastReceiver> device;
    {
        std::lock_guard lock(_lock);
        device = std::move(_current);
        _current = nullptr;
    }
    if (!device)
        return;
    try {
        device->disconnect(in_seconds(disconnect_wait));
    } catch (...) {
        // Shutting down: a device that cannot be told goodbye changes nothing.
    }
}

}  // namespace reelhome
