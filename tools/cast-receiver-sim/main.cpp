// A Cast receiver for tests and for trying the app without a TV: it speaks the
// Cast v2 control protocol over TLS, announces itself through mDNS, fetches
// what it is told to load, and logs everything it receives.

#include "cast-receiver-sim/event_log.h"
#include "cast-receiver-sim/receiver_connection.h"
#include "cast-receiver-sim/receiver_device.h"
#include "cast-receiver-sim/self_signed_certificate.h"
#include "cast-receiver-sim/service_announcer.h"
#include "cast-receiver-sim/sim_options.h"
#include "cast-receiver-sim/usage_error.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace asio = boost::asio;
using namespace reelhome::sim;

namespace {

// Runs detached and holds references, so the acceptor, the TLS context and the device must outlive
// every resumption; main keeps them as locals around io.run().
asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor, asio::ssl::context& tls, ReceiverDevice& device)
{
    int next_id = 0;
    for (;;) {
        boost::system::error_code ec;
        // Errors arrive in ec instead of as an exception, which would end this detached coroutine
        // unnoticed and leave the port without anyone to accept.
        asio::ip::tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted)
            co_return;
        if (ec)
            continue;  // the peer gave up before we got to it
        // The shared pointer is dropped at the end of this statement, so whatever keeps the
        // connection alive has to be taken inside start(). Ids count from 1 in accept order; a
        // failed accept uses none.
        std::make_shared<ReceiverConnection>(std::move(socket), tls, device, ++next_id)->start();
    }
}

void write_port_file(const QString& path, unsigned short port)
{
    // Written whole and renamed into place, so a reader never sees half a number.
    QSaveFile file(path);
    // commit() does the rename. If any of the three steps fails, a file already at this path stays
    // as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(port) + '\n') < 0 || !file.commit())
        throw std::runtime_error("Cannot write the port file " + path.toStdString());
}

}  // namespace

int main(int argc, char** argv)
{
#ifndef __APPLE__
    // Avahi's dns_sd layer warns on stderr at first use that it is only a
    // compatibility layer; that is known and noise here.
    ::setenv("AVAHI_COMPAT_NOWARN", "1", 0);
#endif
    // Looked at before the options are parsed, and only as the first argument, so help needs no
    // otherwise valid command line.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(sim_usage().c_str(), stdout);
        return 0;
    }
    SimOptions options;
    try {
        // A wrong command line exits with 2 and prints the usage; failures after this point exit
        // with 1.
        options = parse_sim_options(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "reelhome-cast-sim: %s\n%s", error.what(), sim_usage().c_str());
        return 2;
    }

    try {
        // The hint of 1 tells Asio that a single thread runs this context, as io.run() below does.
        // Locals are destroyed in reverse order, so the context and the log outlive the device and
        // the announcer that use them.
        asio::io_context io(1);
        EventLog log(options.log_path);

        asio::ssl::context tls(asio::ssl::context::tls_server);
        // The generic server method allows several protocol versions; these options take out SSLv2
        // and SSLv3 and leave TLS.
        tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3);
        install_self_signed_certificate(tls, options.uuid);

        const auto address = asio::ip::make_address(options.bind_address.toStdString());
        asio::ip::tcp::acceptor acceptor(io);
        const asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(options.port));
        acceptor.open(endpoint.protocol());
        // Has to be set before bind() to take effect. It lets a restarted simulator take its port
        // again while old connections still linger in TIME_WAIT.
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        // Asked back from the socket because port 0 makes the system choose one. The announcement,
        // the log, the printed line and the port file all need the real number.
        const unsigned short port = acceptor.local_endpoint().port();

        const ReceiverKind kind = options.faults.get<ReceiverKind>(Fault::kind);
        ReceiverDevice device(io.get_executor(), options, log);
        // The loop first runs inside io.run(). Clients that connect before that wait in the listen
        // queue, so the port can already be made known below.
        asio::co_spawn(io, accept_loop(acceptor, tls, device), asio::detached);

        std::unique_ptr<ServiceAnnouncer> announcer;
        if (options.announce)
            announcer = std::make_unique<ServiceAnnouncer>(io, log, options.name, options.model, options.uuid, port);

        log.write(QStringLiteral("listening"), {{QStringLiteral("port"), port},
                                                {QStringLiteral("name"), options.name},
                                                {QStringLiteral("model"), options.model},
                                                {QStringLiteral("kind"), receiver_kind_name(kind)},
                                                {QStringLiteral("user_agent"), receiver_user_agent(kind)},
                                                {QStringLiteral("uuid"), options.uuid}});
        std::printf("listening on port %u\n", static_cast<unsigned>(port));
        // Output to a pipe is buffered in blocks; without the flush, a script waiting for this
        // line would not see it while the simulator runs.
        std::fflush(stdout);
        if (options.port_file)
            write_port_file(*options.port_file, port);

        // Without a handler, either signal would end the process on the spot. Stopping the context
        // makes io.run() return, so the announcer and the other locals are destroyed in order.
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](boost::system::error_code, int) { io.stop(); });
        io.run();
        announcer.reset();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "reelhome-cast-sim: %s\n", error.what());
        return 1;
    }
}
