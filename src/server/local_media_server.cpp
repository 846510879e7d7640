#include "server/local_media_server.h"

#include "base/thread_name.h"
#include "server/content_link.h"
#include "server/media_http_server.h"

#include <chrono>
#include <future>
#include <stdexcept>

namespace reelhome {

LocalMediaServer::LocalMediaServer() : _content_link(std::make_shared<ContentLink>(_content)) {}

LocalMediaServer::~LocalMediaServer()
{
    stop();
    // Connections still running must not reach the record once it is gone.
    _content_link->cut();
}

void LocalMediaServer::start()
{
    std::lock_guard lock(_mutex);
    if (_server)
        return;
    auto server = std::make_shared<MediaHTTPServer>("0.0.0.0", 0, _content_link, _peers);
    std::promise<void> finished;
    _thread_finished = finished.get_future();
    _thread = std::thread([server, finished = std::move(finished)]() mutable {
        name_this_thread(QStringLiteral("reelhome-http"));
        server->serve_forever();
        finished.set_value();
    });
    _server = std::move(server);
}

void LocalMediaServer::stop()
{
    std::lock_guard lock(_mutex);
    if (_server) {
        _server->shutdown();
        _server->server_close();
    }
    if (_thread.joinable()) {
        // The loop has ended by now; the bound only matters if the thread is
        // somehow held up on its way out, and then it is left to finish alone.
        if (_thread_finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready)
            _thread.join();
        else
            _thread.detach();
    }
    _server.reset();
}

void LocalMediaServer::allow_peer(const QString& address)
{
    _peers->allow(address);
}

int LocalMediaServer::port() const
{
    std::lock_guard lock(_mutex);
    if (!_server)
        throw std::runtime_error("Media server has not started");
    return _server->port();
}

QString LocalMediaServer::url(const QString& local_ip, const QString& route) const
{
    QString path = route;
    qsizetype slashes = 0;
    while (slashes < path.size() && path[slashes] == u'/')
        ++slashes;
    path.remove(0, slashes);
    return QStringLiteral("http://%1:%2/%3").arg(local_ip).arg(port()).arg(path);
}

}  // namespace reelhome
