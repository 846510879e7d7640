#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace reelhome::testing {

// Movies made once for the whole binary, two minutes each: one the TV plays
// as it is, one that needs live conversion, and one that passes the
// direct-play rule by its names though no TV decodes its sound. Beside them
// a season of three episodes, each with its own subtitles.
struct RigMovies {
    QTemporaryDir folder;
    QString direct;
    QString live;
    QString direct_with_ac3;
    QStringList episodes;
};
const RigMovies& rig_movies();

}  // namespace reelhome::testing
