#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace reelhome::testing {

// An "ffmpeg" that makes a playable stream at once and then goes on as if
// converting, writing its pid into $FAKE_PID_DIR.
inline bool write_fake_ffmpeg(const QString& directory)
{
    const QString path = QDir(directory).filePath(QStringLiteral("ffmpeg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"(#!/bin/sh
if [ "$2" = "-encoders" ]; then
  echo " V....D libx264              libx264 H.264 / AVC"
  exit 0
fi
for playlist; do :; done
# The pid first: the conversion counts as ready as soon as the segment is there.
[ -n "$FAKE_PID_DIR" ] && : > "$FAKE_PID_DIR/$$"
printf 'ts' > "$(dirname "$playlist")/segment-000000.ts"
printf '#EXTM3U\n' > "$playlist"
exec sleep 120
)");
    file.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace reelhome::testing
