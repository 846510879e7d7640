#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace reelhome::sim {

class ReceiverConnection;

// The senders connected to the receiver, in the order they connected.
class SenderConnections {
public:
    void add(ReceiverConnection& connection);
    void remove(ReceiverConnection& connection);

    // The open ones, held for the caller: a send may close a connection,
    // which then leaves this list.
    std::vector<std::shared_ptr<ReceiverConnection>> open() const;
    void drop_all(const QString& reason);

private:
    std::vector<std::weak_ptr<ReceiverConnection>> _connections;
};

}  // namespace reelhome::sim
