#pragma once

#include <boost/asio/ssl/context.hpp>

namespace reelhome {

// The one place that decides how the sender checks a Cast device's TLS peer.
void configure_cast_client_tls(boost::asio::ssl::context& context);

}  // namespace reelhome
