#include "cast-receiver-sim/service_announcer.h"

#include <arpa/inet.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace reelhome::sim {

namespace {

void set_txt(TXTRecordRef& txt, const char* key, const QString& value)
{
    const std::string bytes = value.toStdString();
    // The limit counts UTF-8 bytes, not characters. The length is passed on as a uint8_t, so
    // without this check 256 bytes would be announced as 0.
    if (bytes.size() > 255)
        throw std::runtime_error(std::string("The TXT value for \"") + key + "\" is longer than 255 bytes");
    TXTRecordSetValue(&txt, key, static_cast<uint8_t>(bytes.size()), bytes.data());
}

// Runs inside DNSServiceProcessResult, on the thread that handles the socket wait. The context is
// the EventLog given at registration.
void DNSSD_API registered(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name, const char* type,
                          const char* domain, void* context)
{
    auto* log = static_cast<EventLog*>(context);
    if (error != kDNSServiceErr_NoError) {
        std::fprintf(stderr, "reelhome-cast-sim: announcement failed (dns_sd error %d)\n", static_cast<int>(error));
        log->write(QStringLiteral("announce_failed"), {{QStringLiteral("error"), static_cast<int>(error)}});
        return;
    }
    std::fprintf(stderr, "reelhome-cast-sim: announced \"%s\" as %s in %s\n", name, type, domain);
    // The name comes from the service rather than from the options, since mDNS may rename an
    // instance whose name is already taken.
    log->write(QStringLiteral("announced"), {{QStringLiteral("instance"), QString::fromUtf8(name)}});
}

}  // namespace

ServiceAnnouncer::ServiceAnnouncer(boost::asio::io_context& io, EventLog& log, const QString& name,
                                   const QString& model, const QString& uuid, unsigned short port)
{
    TXTRecordRef txt;
    TXTRecordCreate(&txt, 0, nullptr);
    try {
        set_txt(txt, "id", uuid);
        set_txt(txt, "fn", name);
        set_txt(txt, "md", model);
        set_txt(txt, "ve", QStringLiteral("05"));
        set_txt(txt, "ca", QStringLiteral("4101"));
        set_txt(txt, "st", QStringLiteral("0"));
    } catch (...) {
        // The record owns a buffer allocated by the library, and no destructor frees it when
        // set_txt throws.
        TXTRecordDeallocate(&txt);
        throw;
    }
    const std::string instance = name.toStdString();
    // The port goes in network byte order, hence htons. The service receives its own copy of the
    // TXT bytes, so the record can be freed straight afterwards.
    const DNSServiceErrorType error = DNSServiceRegister(
        &_service, 0, kDNSServiceInterfaceIndexAny, instance.c_str(), "_googlecast._tcp", nullptr, nullptr, htons(port),
        TXTRecordGetLength(&txt), TXTRecordGetBytesPtr(&txt), registered, &log);
    TXTRecordDeallocate(&txt);
    if (error != kDNSServiceErr_NoError)
        throw std::runtime_error("Cannot announce the receiver through mDNS (dns_sd error " + std::to_string(error) +
                                 "); is avahi-daemon running?");
    _events = std::make_unique<boost::asio::posix::stream_descriptor>(io, DNSServiceRefSockFD(_service));
    _wait_for_events();
}

ServiceAnnouncer::~ServiceAnnouncer()
{
    // The descriptor belongs to the dns_sd reference, which closes it.
    if (_events) {
        // Releasing the descriptor stops Asio from closing a socket that DNSServiceRefDeallocate
        // closes below, so this has to come first.
        _events->cancel();
        _events->release();
    }
    if (_service)
        DNSServiceRefDeallocate(_service);
}

void ServiceAnnouncer::_wait_for_events()
{
    // A wait fires once, so each handled reply arms the next. Waiting for readability first
    // matters because DNSServiceProcessResult blocks when there is nothing to read.
    _events->async_wait(boost::asio::posix::stream_descriptor::wait_read, [this](boost::system::error_code ec) {
        // A cancelled wait may be delivered after the object is gone, so this returns before
        // touching any member.
        if (ec)
            return;
        if (DNSServiceProcessResult(_service) != kDNSServiceErr_NoError) {
            std::fprintf(stderr, "reelhome-cast-sim: lost the mDNS service\n");
            return;
        }
        _wait_for_events();
    });
}

}  // namespace reelhome::sim
