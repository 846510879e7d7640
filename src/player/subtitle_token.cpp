#include "player/subtitle_token.h"

#include <QUuid>

namespace reelhome {

QString new_subtitle_token()
{
    return QUuid::createUuid().toString(QUuid::Id128).toLower();
}

int subtitle_track_id(const QString& token)
{
    return token.left(7).toInt(nullptr, 16) + 1;
}

}  // namespace reelhome
