#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "cast-receiver-sim/event_log.h"

#include <QString>

#include <dns_sd.h>

#include <memory>

namespace reelhome::sim {

// Announces the receiver as "_googlecast._tcp" through the system's mDNS
// service for as long as the object lives, with the TXT keys senders read:
// "id" (UUID), "fn" (friendly name), "md" (model, may be empty).
class ServiceAnnouncer {
public:
    // Logs "announced" once the mDNS service has established the name, so a
    // test knows when browsing can find it.
    ServiceAnnouncer(boost::asio::io_context& io, EventLog& log, const QString& name, const QString& model,
                     const QString& uuid, unsigned short port);
    ~ServiceAnnouncer();

    ServiceAnnouncer(const ServiceAnnouncer&) = delete;
    ServiceAnnouncer& operator=(const ServiceAnnouncer&) = delete;

private:
    void _wait_for_events();

    DNSServiceRef _service = nullptr;
    std::unique_ptr<boost::asio::posix::stream_descriptor> _events;
};

}  // namespace reelhome::sim
