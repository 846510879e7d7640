#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <vector>

namespace reelhome::testing {

// What a desktop's media applet does with an MPRIS service, on a private
// bus: calls that wait for their answer while the event loop runs (the
// service lives in the same thread), property reads, and a record of the
// PropertiesChanged and Seeked signals.
class MprisClient : public QObject {
    Q_OBJECT
public:
    MprisClient(QDBusConnection bus, QString service);

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {});
    QDBusMessage player(const QString& method, const QVariantList& arguments = {});
    QVariant property(const QString& interface, const QString& name);
    QVariant player_property(const QString& name);
    QDBusMessage set_player_property(const QString& name, const QVariant& value);

    // Each PropertiesChanged of the player interface: what changed.
    std::vector<QVariantMap> changes;
    std::vector<qlonglong> seeks;
    // The last value a PropertiesChanged gave `name`.
    QVariant last_change(const QString& name) const;

private Q_SLOTS:
    void _properties_changed(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void _seeked(qlonglong position);

private:
    QDBusConnection _bus;
    QString _service;
};

}  // namespace reelhome::testing
