#pragma once

#include <QString>

#include <optional>

namespace reelhome {

// What a LOAD asks of the device beyond the URL and content type.
struct LoadOptions {
    QString title;
    bool autoplay = true;
    QString stream_type = QStringLiteral("BUFFERED");
    std::optional<QString> subtitles_url;
    QString subtitles_mime = QStringLiteral("text/vtt");
    QString subtitles_language = QStringLiteral("en-US");
    int subtitle_id = 1;
    // Where in the media the TV starts, in seconds; 0 is its beginning.
    double start_at = 0.0;

    bool operator==(const LoadOptions&) const = default;
};

}  // namespace reelhome
