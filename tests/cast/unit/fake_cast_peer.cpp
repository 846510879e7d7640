/*
 * Serves a single TLS client from a background thread, so a test can run real network code against
 * scripted replies. Bytes read go through a frame decoder, and each decoded message is stored
 * before the handler sees it. The test thread polls that store, while replies from either thread
 * leave through send_raw(). Teardown shuts the sockets down so that blocked calls return, then
 * joins the thread.
 */
#include "fake_cast_peer.h"

#include "cast/cast_json.h"

#include <boost/asio/write.hpp>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <sys/socket.h>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace reelhome::testing {

namespace asio = boost::asio;

namespace {

// A throwaway self-signed certificate, like the one a real device presents.
asio::ssl::context make_server_context()
{
    asio::ssl::context context(asio::ssl::context::tls_server);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        throw std::runtime_error("cannot make a test certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting 60 seconds in the past keeps the certificate valid for a client checking it at
    // once; it expires 3600 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("cast-test"), -1, -1,
                               0);
    // Issuer equals subject, which makes it self-signed. Signing follows because the signature
    // covers the fields set above.
    X509_set_issuer_name(cert.get(), name);
    X509_sign(cert.get(), key.get(), EVP_sha256());
    SSL_CTX_use_certificate(context.native_handle(), cert.get());
    SSL_CTX_use_PrivateKey(context.native_handle(), key.get());
    return context;
}

}  // namespace

FakeCastPeer::FakeCastPeer(Handler handler)
    : _handler(std::move(handler)),
      _tls(make_server_context()),
      _acceptor(_io, {asio::ip::make_address("127.0.0.1"), 0}),
      _stream(_io, _tls)
{
    // Binding to port 0 lets the system pick a free port, so the number is known only now.
    _port = _acceptor.local_endpoint().port();
    _thread = std::thread([this] { run(); });
}

FakeCastPeer::~FakeCastPeer()
{
    drop();
    ::shutdown(_acceptor.native_handle(), SHUT_RDWR);
    _thread.join();
}

void FakeCastPeer::run()
{
    try {
        _acceptor.accept(_stream.lowest_layer());
        _stream.handshake(asio::ssl::stream_base::server);
        // Kept outside the loop because reads ignore frame boundaries: one may end inside a frame
        // or carry several.
        FrameDecoder decoder;
        char buffer[4096];
        for (;;) {
            const std::size_t n = _stream.read_some(asio::buffer(buffer));
            for (const CastMessage& message : decoder.feed(std::string_view(buffer, n))) {
                Received r{message_namespace(message), message_destination(message), read_json_payload(message)};
                {
                    // Released before the handler runs, so a handler can call received() without
                    // deadlocking.
                    std::lock_guard lock(_mutex);
                    _received.push_back(r);
                }
                if (_handler)
                    _handler(*this, r);
            }
        }
    } catch (const std::exception&) {
        // The connection ended; the test looks at what arrived.
    }
}

void FakeCastPeer::send(const QString& name_space, const QString& source, const QJsonObject& payload)
{
    send_raw(encode_frame(make_json_message(source, QStringLiteral("sender-0"), name_space, payload)));
}

void FakeCastPeer::send_raw(const std::string& bytes)
{
    // One write may take several socket writes; the lock keeps two frames from interleaving.
    std::lock_guard lock(_send_mutex);
    asio::write(_stream, asio::buffer(bytes));
}

void FakeCastPeer::drop()
{
    ::shutdown(_stream.lowest_layer().native_handle(), SHUT_RDWR);
}

std::vector<FakeCastPeer::Received> FakeCastPeer::received() const
{
    std::lock_guard lock(_mutex);
    return _received;
}

bool FakeCastPeer::wait_for(const QString& type, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Messages that arrived before the call count too. received() copies under the lock, so run()
    // can store more during the sleep.
    while (std::chrono::steady_clock::now() < deadline) {
        for (const Received& r : received())
            if (r.payload.value("type").toString() == type)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace reelhome::testing
