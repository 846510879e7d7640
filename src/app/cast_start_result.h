#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace reelhome {

// What one casting preparation reports back to the window.
struct CastStartResult {
    std::optional<QString> mode;  // "Direct play" or "Live conversion"
    double duration = 0.0;        // 0 when the probe found none
    QString device_name = {};     // the TV it plays on, for later messages about it

    bool operator==(const CastStartResult&) const = default;
};

}  // namespace reelhome

Q_DECLARE_METATYPE(reelhome::CastStartResult)
