#include "cast-receiver-sim/sender_connections.h"

#include "cast-receiver-sim/receiver_connection.h"

#include <algorithm>

namespace reelhome::sim {

void SenderConnections::add(ReceiverConnection& connection)
{
    _connections.push_back(connection.weak_from_this());
}

void SenderConnections::remove(ReceiverConnection& connection)
{
    std::erase_if(_connections, [&](const std::weak_ptr<ReceiverConnection>& weak) {
        auto open = weak.lock();
        return !open || open.get() == &connection;
    });
}

std::vector<std::shared_ptr<ReceiverConnection>> SenderConnections::open() const
{
    std::vector<std::shared_ptr<ReceiverConnection>> result;
    for (const auto& weak : _connections)
        if (auto connection = weak.lock(); connection && connection->is_open())
            result.push_back(std::move(connection));
    return result;
}

void SenderConnections::drop_all(const QString& reason)
{
    for (const auto& connection : open())
        connection->close(reason);
}

}  // namespace reelhome::sim
