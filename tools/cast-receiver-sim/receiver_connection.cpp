#include "receiver_connection.h"

#include "receiver_device.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>

namespace reelhome::sim {

namespace asio = boost::asio;

ReceiverConnection::ReceiverConnection(asio::ip::tcp::socket socket, asio::ssl::context& tls, ReceiverDevice& device,
                                       int id)
    : stream_(std::move(socket), tls), device_(device), id_(id), wake_writer_(stream_.get_executor())
{
    wake_writer_.expires_at(asio::steady_timer::time_point::max());
}

void ReceiverConnection::start()
{
    asio::co_spawn(
        stream_.get_executor(), [self = shared_from_this()] { return self->run(); }, asio::detached);
}

void ReceiverConnection::send(const CastMessage& message)
{
    if (closed_)
        return;
    device_.log_sent(*this, message);
    send_raw(encode_frame(message));
}

void ReceiverConnection::send_raw(std::string bytes)
{
    if (closed_)
        return;
    outgoing_.push_back(std::move(bytes));
    wake_writer_.cancel_one();
}

void ReceiverConnection::close(const QString& reason)
{
    if (closed_)
        return;
    closed_ = true;
    boost::system::error_code ignored;
    // No TLS close_notify: a receiver that goes away does not say goodbye, and
    // waiting for the peer's answer could hang the simulator.
    stream_.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.lowest_layer().close(ignored);
    wake_writer_.cancel();
    device_.connection_closed(*this, reason);
}

asio::awaitable<void> ReceiverConnection::run()
{
    auto self = shared_from_this();
    boost::system::error_code ec;

    // A sender that connects and never completes the handshake must not hold
    // the connection open for ever.
    asio::steady_timer handshake_deadline(stream_.get_executor(), std::chrono::seconds(10));
    handshake_deadline.async_wait([weak = weak_from_this()](boost::system::error_code wait_ec) {
        if (auto connection = weak.lock(); connection && !wait_ec)
            connection->close(QStringLiteral("TLS handshake timed out"));
    });
    co_await stream_.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    handshake_deadline.cancel();
    if (ec || closed_) {
        close(QStringLiteral("TLS handshake failed: ") + QString::fromStdString(ec.message()));
        co_return;
    }
    device_.connection_opened(*this);
    asio::co_spawn(
        stream_.get_executor(), [self] { return self->write_loop(); }, asio::detached);

    FrameDecoder decoder;
    std::array<char, 16 * 1024> buffer{};
    while (!closed_) {
        const std::size_t n =
            co_await stream_.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            close(ec == asio::error::eof || ec == asio::ssl::error::stream_truncated
                      ? QStringLiteral("sender closed the connection")
                      : QStringLiteral("read failed: ") + QString::fromStdString(ec.message()));
            co_return;
        }
        std::vector<CastMessage> messages;
        try {
            messages = decoder.feed(std::string_view(buffer.data(), n));
        } catch (const FrameError& error) {
            device_.log_malformed(*this, QString::fromUtf8(error.what()));
            close(QStringLiteral("malformed frame"));
            co_return;
        }
        for (const CastMessage& message : messages) {
            if (closed_)
                break;
            device_.on_message(self, message);
        }
    }
}

asio::awaitable<void> ReceiverConnection::write_loop()
{
    auto self = shared_from_this();
    boost::system::error_code ec;
    while (!closed_) {
        if (outgoing_.empty()) {
            co_await wake_writer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        const std::string frame = std::move(outgoing_.front());
        outgoing_.pop_front();
        co_await asio::async_write(stream_, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            close(QStringLiteral("write failed: ") + QString::fromStdString(ec.message()));
            co_return;
        }
    }
}

}  // namespace reelhome::sim
