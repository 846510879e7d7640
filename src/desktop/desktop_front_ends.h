#pragma once

#include <QObject>

#include <memory>

namespace reelhome {

class DesktopWindow;
class PlayerCore;

// The desktop's own controls for `core`, made for this platform: on Linux
// the MPRIS service on the session bus (media keys, the desktop's media
// controls) and the sleep inhibitor of logind or the desktop portal; on
// macOS the Now Playing controls and a power assertion. They live on the
// GUI thread; none of them waits for the system. Destroying the returned
// object ends them all. A missing bus leaves out what needs it, silently.
std::unique_ptr<QObject> start_desktop_front_ends(PlayerCore& core, DesktopWindow& window);

}  // namespace reelhome
