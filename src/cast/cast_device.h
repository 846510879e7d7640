#pragma once

#include <QMetaType>
#include <QString>

namespace reelhome {

// One discovered Cast device.
struct CastDevice {
    QString name;
    QString model;  // "Google Cast" when the device reports none
    QString uuid;
    QString host;

    bool operator==(const CastDevice&) const = default;
};

}  // namespace reelhome

Q_DECLARE_METATYPE(reelhome::CastDevice)
