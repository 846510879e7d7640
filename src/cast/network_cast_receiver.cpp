/*
 * Puts one replaceable CastSession behind the receiver interface. Calls copy the shared pointer
 * under the mutex and mostly work on that copy after releasing it, so a thread blocked in wait()
 * does not keep another from disconnecting, and a session dropped meanwhile lives until its last
 * user returns. wait() has to come first: it is the only place that creates a session.
 */
#include "cast/network_cast_receiver.h"

#include <stdexcept>

namespace reelhome {

NetworkCastReceiver::NetworkCastReceiver(DiscoveredReceiver info, CastSessionTiming timing)
    : _info(std::move(info)), _timing(timing)
{
}

NetworkCastReceiver::~NetworkCastReceiver() = default;

std::shared_ptr<CastSession> NetworkCastReceiver::_session_snapshot() const
{
    std::lock_guard lock(_mutex);
    return _session;
}

void NetworkCastReceiver::wait(Duration timeout, StopToken stop)
{
    std::shared_ptr<CastSession> session;
    {
        std::lock_guard lock(_mutex);
        // A session still running is kept, so a repeated wait() waits on the same connection.
        if (!_session || _session->ended())
            _session = std::make_shared<CastSession>(_info.host, _info.port, _timing);
        // The listener may have been set before any session existed, so it is handed over here,
        // before the wait begins.
        _session->set_end_listener(_end_listener);
        session = _session;
    }
    session->wait_ready(timeout, std::move(stop));
}

bool NetworkCastReceiver::alive() const
{
    const auto session = _session_snapshot();
    return session && !session->ended();
}

void NetworkCastReceiver::set_end_listener(std::function<void()> listener)
{
    std::lock_guard lock(_mutex);
    _end_listener = listener;
    if (_session)
        _session->set_end_listener(std::move(listener));
}

QString NetworkCastReceiver::peer_address() const
{
    const auto session = _session_snapshot();
    const QString reached = session ? session->peer_address() : QString();
    return reached.isEmpty() ? _info.host : reached;
}

void NetworkCastReceiver::disconnect(Duration timeout)
{
    std::shared_ptr<CastSession> session;
    {
        std::lock_guard lock(_mutex);
        // Emptying the member under the lock makes a second disconnect() do nothing, and the slow
        // part runs unlocked.
        session.swap(_session);
    }
    if (session)
        session->disconnect(timeout);
}

void NetworkCastReceiver::command(const MediaCommand& command)
{
    // Without a session the command is dropped silently, whereas load() throws.
    if (auto s = _session_snapshot())
        s->command(command);
}

std::uint64_t NetworkCastReceiver::load(const MediaLoad& media)
{
    auto s = _session_snapshot();
    if (!s)
        throw std::runtime_error("The Cast device is not connected");
    return s->load(media);
}

void NetworkCastReceiver::block_until_active(std::uint64_t load, Duration timeout, StopToken stop)
{
    auto s = _session_snapshot();
    if (!s)
        throw std::runtime_error("The Cast device is not connected");
    s->block_until_active(load, timeout, std::move(stop));
}

std::optional<MediaStatusSnapshot> NetworkCastReceiver::media_status() const
{
    auto s = _session_snapshot();
    return s ? s->media_status() : std::nullopt;
}

std::optional<DeviceStatusSnapshot> NetworkCastReceiver::device_status() const
{
    auto s = _session_snapshot();
    return s ? s->device_status() : std::nullopt;
}

}  // namespace reelhome
