#include "desktop/awake_keeper.h"
#include "desktop/desktop_front_ends.h"
#include "desktop/mac_media_controls.h"
#include "desktop/mac_sleep_blocker.h"

namespace reelhome {

std::unique_ptr<QObject> start_desktop_front_ends(PlayerCore& core, DesktopWindow&)
{
    // macOS raises the window and opens files itself (the Dock, the Finder
    // through QFileOpenEvent), so the window is not needed here.
    auto front_ends = std::make_unique<QObject>();
    new MacMediaControls(core, front_ends.get());
    new AwakeKeeper(core, std::make_unique<MacSleepBlocker>(), front_ends.get());
    return front_ends;
}

}  // namespace reelhome
