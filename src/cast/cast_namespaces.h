#pragma once

#include <QString>

namespace reelhome::cast_ns {

// Channel namespaces of the Cast v2 protocol used by the sender and by the
// test receiver.
inline const QString connection = QStringLiteral("urn:x-cast:com.google.cast.tp.connection");
inline const QString heartbeat = QStringLiteral("urn:x-cast:com.google.cast.tp.heartbeat");
inline const QString receiver = QStringLiteral("urn:x-cast:com.google.cast.receiver");
inline const QString media = QStringLiteral("urn:x-cast:com.google.cast.media");

// The platform's end of the control connection and the sender's own id.
inline const QString platform_receiver_id = QStringLiteral("receiver-0");
inline const QString default_sender_id = QStringLiteral("sender-0");

// Google's Default Media Receiver application.
inline const QString default_media_receiver_app_id = QStringLiteral("CC1AD845");

}  // namespace reelhome::cast_ns
