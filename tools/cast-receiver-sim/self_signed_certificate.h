#pragma once

#include <boost/asio/ssl/context.hpp>

#include <QString>

namespace reelhome::sim {

// Makes a fresh P-256 key and a self-signed certificate for `common_name`, in
// memory, and installs both in `context`. Cast devices present self-signed
// certificates too, so senders must already cope with this.
void install_self_signed_certificate(boost::asio::ssl::context& context, const QString& common_name);

}  // namespace reelhome::sim
