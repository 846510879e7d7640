/*
 * Registers the signal payloads under the same qualified names the signals spell out, since a
 * queued connection finds argument types by name.
 */
#include "app_signals.h"

namespace reelhome {

void AppSignals::register_metatypes()
{
    qRegisterMetaType<reelhome::CastDevice>("reelhome::CastDevice");
    qRegisterMetaType<QList<reelhome::CastDevice>>("QList<reelhome::CastDevice>");
    qRegisterMetaType<reelhome::CastStartResult>("reelhome::CastStartResult");
    qRegisterMetaType<reelhome::MovieSubtitleLook>("reelhome::MovieSubtitleLook");
}

}  // namespace reelhome
