#include "network_cast_receiver.h"

#include <stdexcept>

namespace reelhome {

NetworkCastReceiver::NetworkCastReceiver(DiscoveredReceiver info, CastSessionTiming timing)
    : info_(std::move(info)), timing_(timing)
{
}

NetworkCastReceiver::~NetworkCastReceiver() = default;

std::shared_ptr<CastSession> NetworkCastReceiver::session() const
{
    std::lock_guard lock(mutex_);
    return session_;
}

void NetworkCastReceiver::wait(double timeout)
{
    std::shared_ptr<CastSession> session;
    {
        std::lock_guard lock(mutex_);
        if (!session_ || session_->ended())
            session_ = std::make_shared<CastSession>(info_.host, info_.port, timing_);
        session = session_;
    }
    session->wait_ready(timeout);
}

void NetworkCastReceiver::disconnect(double timeout)
{
    std::shared_ptr<CastSession> session;
    {
        std::lock_guard lock(mutex_);
        session.swap(session_);
    }
    if (session)
        session->disconnect(timeout);
}

void NetworkCastReceiver::disable_subtitles()
{
    if (auto s = session())
        s->disable_subtitles();
}

void NetworkCastReceiver::stop()
{
    if (auto s = session())
        s->stop();
}

void NetworkCastReceiver::load(const QString& url, const QString& content_type, const LoadOptions& options)
{
    auto s = session();
    if (!s)
        throw std::runtime_error("The Cast device is not connected");
    s->load(url, content_type, options);
}

void NetworkCastReceiver::block_until_active(double timeout)
{
    if (auto s = session())
        s->block_until_active(timeout);
}

void NetworkCastReceiver::play()
{
    if (auto s = session())
        s->play();
}

void NetworkCastReceiver::pause()
{
    if (auto s = session())
        s->pause();
}

void NetworkCastReceiver::seek(double seconds)
{
    if (auto s = session())
        s->seek(seconds);
}

void NetworkCastReceiver::set_volume(double level)
{
    if (auto s = session())
        s->set_volume(level);
}

std::optional<MediaStatusSnapshot> NetworkCastReceiver::media_status() const
{
    auto s = session();
    return s ? s->media_status() : std::nullopt;
}

std::optional<DeviceStatusSnapshot> NetworkCastReceiver::device_status() const
{
    auto s = session();
    return s ? s->device_status() : std::nullopt;
}

}  // namespace reelhome
