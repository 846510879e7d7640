#pragma once

#include "cast_device.h"
#include "cast_start_result.h"
#include "movie_subtitle_look.h"

#include <QList>
#include <QObject>
#include <QString>

namespace reelhome {

// The only way background tasks reach the window: emitted on a worker
// thread, delivered queued on the GUI thread.
class AppSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Makes the payload types known to queued connections; idempotent.
    static void register_metatypes();

Q_SIGNALS:
    void discovery_done(QList<reelhome::CastDevice> devices);
    void casting_done(reelhome::CastStartResult result);
    void task_error(QString message);
    void movie_subtitles_found(reelhome::MovieSubtitleLook found);
};

}  // namespace reelhome
