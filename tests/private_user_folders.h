#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

namespace reelhome::testing {

// Settings and remembered positions go to folders of this test process
// alone, so no test reads what another one (or the developer) left there.
// Programs the test starts inherit them. Lives as long as the process.
inline void use_private_user_folders()
{
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")).toLocal8Bit());
}

}  // namespace reelhome::testing
