#include "local_media_server.h"

#include <stdexcept>

// Placeholder until the server lands; replaced wholesale.
namespace reelhome {
class MediaHTTPServer {};
LocalMediaServer::LocalMediaServer() = default;
LocalMediaServer::~LocalMediaServer() = default;
void LocalMediaServer::start() {}
void LocalMediaServer::stop() {}
int LocalMediaServer::port() const { throw std::runtime_error("Media server has not started"); }
QString LocalMediaServer::url(const QString&, const QString&) const { throw std::runtime_error("Media server has not started"); }
}  // namespace reelhome
