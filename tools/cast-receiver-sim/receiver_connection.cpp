/*
 * Runs one sender's TLS connection as two coroutines on the stream's executor. run does the
 * handshake, then reads bytes, decodes them into messages and passes these to the device;
 * _write_loop sends what send and send_raw have put in _outgoing. The two share _closed, which
 * close sets once and which ends both loops. Each coroutine holds a shared pointer to the
 * connection, so the object lives until both have finished, even after the device has let go of
 * it.
 */
#include "cast-receiver-sim/receiver_connection.h"

#include "cast-receiver-sim/receiver_device.h"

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
    : _stream(std::move(socket), tls), _device(device), _id(id), _wake_writer(_stream.get_executor())
{
    // The timer never expires by itself; it serves as a signal, and a wait on it ends only when it
    // is cancelled.
    _wake_writer.expires_at(asio::steady_timer::time_point::max());
}

// The object must already be owned by a shared_ptr, as shared_from_this throws otherwise; that is
// why the constructor cannot do this.
void ReceiverConnection::start()
{
    asio::co_spawn(
        _stream.get_executor(), [self = shared_from_this()] { return self->run(); }, asio::detached);
}

void ReceiverConnection::send(const CastMessage& message)
{
    if (_closed)
        return;
    // The log entry says the message was queued. Frames still in the queue when the connection
    // closes are never written.
    _device.log_sent(*this, message);
    send_raw(encode_frame(message));
}

void ReceiverConnection::send_raw(std::string bytes)
{
    if (_closed)
        return;
    _outgoing.push_back(std::move(bytes));
    // If the writer is busy with a frame, nobody waits on the timer and this has no effect. No
    // wake-up is lost, because the writer looks at the queue again before it waits.
    _wake_writer.cancel_one();
}

void ReceiverConnection::close(const QString& reason)
{
    if (_closed)
        return;
    // Set before anything else so that a nested or later call returns at once and the device hears
    // of the closing once, with the first reason.
    _closed = true;
    boost::system::error_code ignored;
    // No TLS close_notify: a receiver that goes away does not say goodbye, and
    // waiting for the peer's answer could hang the simulator.
    _stream.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    _stream.lowest_layer().close(ignored);
    _wake_writer.cancel();
    // After a failed handshake this comes without a connection_opened before it.
    _device.connection_closed(*this, reason);
}

asio::awaitable<void> ReceiverConnection::run()
{
    auto self = shared_from_this();
    boost::system::error_code ec;

    // A sender that connects and never completes the handshake must not hold
    // the connection open for ever.
    asio::steady_timer handshake_deadline(_stream.get_executor(), std::chrono::seconds(10));
    // The weak pointer keeps the timer from prolonging the connection's life. Cancelling the timer
    // also runs this handler, with an error, hence the test of wait_ec.
    handshake_deadline.async_wait([weak = weak_from_this()](boost::system::error_code wait_ec) {
        if (auto connection = weak.lock(); connection && !wait_ec)
            connection->close(QStringLiteral("TLS handshake timed out"));
    });
    co_await _stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    handshake_deadline.cancel();
    // If the deadline closed the socket, the handshake ends with an error as well, but close then
    // returns early and the logged reason stays the timeout.
    if (ec || _closed) {
        close(QStringLiteral("TLS handshake failed: ") + QString::fromStdString(ec.message()));
        co_return;
    }
    _device.connection_opened(*this);
    asio::co_spawn(
        _stream.get_executor(), [self] { return self->_write_loop(); }, asio::detached);

    FrameDecoder decoder;
    std::array<char, 16 * 1024> buffer{};
    while (!_closed) {
        const std::size_t n =
            co_await _stream.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        // A sender that drops TCP without a TLS close_notify shows up as stream_truncated, which
        // counts as an ordinary close. When our own close ended the read, the call below does
        // nothing.
        if (ec) {
            close(ec == asio::error::eof || ec == asio::ssl::error::stream_truncated
                      ? QStringLiteral("sender closed the connection")
                      : QStringLiteral("read failed: ") + QString::fromStdString(ec.message()));
            co_return;
        }
        std::vector<CastMessage> messages;
        try {
            // One read may bring several messages or none. If feed throws, messages is still
            // empty, so valid frames ahead of the bad one in the same read are not delivered
            // either.
            messages = decoder.feed(std::string_view(buffer.data(), n));
        } catch (const FrameError& error) {
            _device.log_malformed(*this, QString::fromUtf8(error.what()));
            close(QStringLiteral("malformed frame"));
            co_return;
        }
        for (const CastMessage& message : messages) {
            // Handling a message can close the connection, as the drop_after_connect switch does;
            // the rest of the batch is then discarded.
            if (_closed)
                break;
            _device.on_message(self, message);
        }
    }
}

// Only this loop writes application data, since two overlapping async_write calls on one stream
// could mix their bytes.
asio::awaitable<void> ReceiverConnection::_write_loop()
{
    auto self = shared_from_this();
    boost::system::error_code ec;
    while (!_closed) {
        if (_outgoing.empty()) {
            // The wait ends with an "aborted" error by design, so ec is not examined; the loop
            // tests _closed and the queue again.
            co_await _wake_writer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        // asio::buffer only points at the bytes, so the local string has to own them until the
        // write completes.
        const std::string frame = std::move(_outgoing.front());
        _outgoing.pop_front();
        co_await asio::async_write(_stream, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            close(QStringLiteral("write failed: ") + QString::fromStdString(ec.message()));
            co_return;
        }
    }
}

}  // namespace reelhome::sim
