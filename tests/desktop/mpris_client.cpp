/*
 * Talks to an MPRIS service over D-Bus and records its signals. Method calls and property access
 * all go through call(), which sends without blocking and runs the event loop until the answer is
 * there; a blocking call would keep a service in the same thread from answering. Signals arrive
 * during those same waits and are appended to `changes` and `seeks`.
 */
#include "mpris_client.h"

#include "support/journey_support.h"

#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace reelhome::testing {
namespace {

const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString player_interface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString properties_interface = QStringLiteral("org.freedesktop.DBus.Properties");

// Maps arrive inside variants as D-Bus arguments still to be read.
QVariant plain(const QVariant& value)
{
    // Only maps are unpacked; a value of another kind is returned as it came.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::MapType) {
            QVariantMap map;
            argument >> map;
            return map;
        }
    }
    return value;
}

}  // namespace

MprisClient::MprisClient(QDBusConnection bus, QString service) : _bus(std::move(bus)), _service(std::move(service))
{
    // Subscribed at construction, so signals sent earlier are not recorded.
    _bus.connect(_service, path, properties_interface, QStringLiteral("PropertiesChanged"), this,
                 SLOT(_properties_changed(QString, QVariantMap, QStringList)));
    _bus.connect(_service, path, player_interface, QStringLiteral("Seeked"), this, SLOT(_seeked(qlonglong)));
}

QDBusMessage MprisClient::call(const QString& interface, const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(_service, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = _bus.asyncCall(message);
    wait_until([&] { return pending.isFinished(); });
    // If the wait ran out first, this is an invalid message, which property() turns into an empty
    // QVariant.
    return pending.reply();
}

QDBusMessage MprisClient::player(const QString& method, const QVariantList& arguments)
{
    return call(player_interface, method, arguments);
}

QVariant MprisClient::property(const QString& interface, const QString& name)
{
    const QDBusMessage reply = call(properties_interface, QStringLiteral("Get"), {interface, name});
    // An error reply gives an invalid QVariant, which reads as false, 0 or an empty string.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return plain(reply.arguments().constFirst().value<QDBusVariant>().variant());
}

QVariant MprisClient::player_property(const QString& name)
{
    return property(player_interface, name);
}

QDBusMessage MprisClient::set_player_property(const QString& name, const QVariant& value)
{
    // Set takes a variant on the wire, so the value is wrapped in a QDBusVariant before it becomes
    // an argument.
    return call(properties_interface, QStringLiteral("Set"),
                {player_interface, name, QVariant::fromValue(QDBusVariant(value))});
}

QVariant MprisClient::last_change(const QString& name) const
{
    // Newest first, as one signal carries just the properties that changed. An invalid QVariant
    // means the property was never signalled.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (change->contains(name))
            return change->value(name);
    }
    return {};
}

void MprisClient::_properties_changed(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    // Changes of the root interface arrive here too and are dropped.
    if (interface != player_interface)
        return;
    QVariantMap readable;
    // Unpacked on arrival, so tests can read Metadata as an ordinary map.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        readable.insert(it.key(), plain(it.value()));
    changes.push_back(readable);
}

void MprisClient::_seeked(qlonglong position)
{
    seeks.push_back(position);
}

}  // namespace reelhome::testing
