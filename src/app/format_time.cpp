#include "app/format_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reelhome {

QString format_time(Seconds time)
{
    const double seconds = time.count();
    // NaN and absurdly large values come only from a confused device status;
    // clamping keeps the conversion to an integer defined.
    long long total = 0;
    if (std::isfinite(seconds) && seconds > 0) {
        const double limit = static_cast<double>(std::numeric_limits<long long>::max() / 2);
        total = static_cast<long long>(std::trunc(std::min(seconds, limit)));
    }
    const long long hours = total / 3600;
    const long long rest = total % 3600;
    const long long minutes = rest / 60;
    const long long secs = rest % 60;
    if (hours != 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secs, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}

}  // namespace reelhome
