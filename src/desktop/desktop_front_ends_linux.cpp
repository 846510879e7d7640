/*
 * Makes the MPRIS service and the sleep keeper children of one plain QObject, which is what lets
 * the caller end both by destroying it; both use the same session bus connection.
 */
#include "desktop/awake_keeper.h"
#include "desktop/dbus_sleep_blocker.h"
#include "desktop/desktop_front_ends.h"
#include "desktop/mpris_service.h"

namespace reelhome {

std::unique_ptr<QObject> start_desktop_front_ends(PlayerCore& core, DesktopWindow& window)
{
    auto front_ends = std::make_unique<QObject>();
    const QDBusConnection session_bus = QDBusConnection::sessionBus();
    new MprisService(core, window, session_bus, front_ends.get());
    new AwakeKeeper(core, std::make_unique<DBusSleepBlocker>(QDBusConnection::systemBus(), session_bus),
                    front_ends.get());
    return front_ends;
}

}  // namespace reelhome
