#include "cast/cast_tls.h"

namespace reelhome {

void configure_cast_client_tls(boost::asio::ssl::context& context)
{
    context.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                        boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                        boost::asio::ssl::context::no_tlsv1_1);
    // Every Cast device presents a self-signed certificate generated on the
    // device, with no CA chain and no host name we could match, so there is
    // nothing to verify it against. The session is encrypted but not
    // authenticated; a device is trusted because the user picked it on the
    // local network. (Cast's own device-authentication challenge is not
    // used.)
    context.set_verify_mode(boost::asio::ssl::verify_none);
}

}  // namespace reelhome
