#pragma once

#include <QString>

namespace reelhome {

// The local IPv4 address on the route to `remote_host` (dotted decimal).
// Throws std::system_error with the operating system's message.
QString local_ip_for(const QString& remote_host);

}  // namespace reelhome
