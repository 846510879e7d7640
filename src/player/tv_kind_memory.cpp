#include "player/tv_kind_memory.h"

#include <QSettings>

namespace reelhome {

namespace {

QString setting_of(const QString& device_id)
{
    return QStringLiteral("tvKinds/") + device_id;
}

}  // namespace

std::optional<TvKind> remembered_tv_kind(const QString& device_id)
{
    if (device_id.isEmpty())
        return std::nullopt;
    const std::optional<TvKind> kind = tv_kind_named(QSettings().value(setting_of(device_id)).toString());
    if (kind == TvKind::unknown)
        return std::nullopt;
    return kind;
}

void remember_tv_kind(const QString& device_id, TvKind kind)
{
    if (device_id.isEmpty() || kind == TvKind::unknown || remembered_tv_kind(device_id) == kind)
        return;
    QSettings().setValue(setting_of(device_id), tv_kind_name(kind));
}

TvKind known_tv_kind(const CastDevice& device, const std::optional<QString>& heard_user_agent)
{
    if (heard_user_agent) {
        const TvKind heard = tv_kind_from(*heard_user_agent, device.model);
        remember_tv_kind(device.uuid, heard);
        if (heard != TvKind::unknown)
            return heard;
    }
    if (const std::optional<TvKind> remembered = remembered_tv_kind(device.uuid))
        return *remembered;
    return tv_kind_from(QString(), device.model);
}

}  // namespace reelhome
